// Windows, lines and members of a connection. The caller holds mu unless a function says otherwise.
#include "app/app.h"
#include "config/store.h"
#include "irc/conn.h"
#include "irc/names.h"

namespace vesk::irc {

Window* Conn::findWin(const std::string& key) {
  auto it = wins.find(key);
  return it == wins.end() ? nullptr : &it->second;
}

Window& Conn::status() {
  auto it = wins.find("*");
  if (it == wins.end()) {
    // The status window exists from creation on; recreate it rather than fail.
    Window w;
    w.Key = "*";
    w.Name = displayName();
    w.Type = "status";
    it = wins.emplace("*", std::move(w)).first;
  }
  return it->second;
}

Window& Conn::getWin(const std::string& name, const std::string& type, bool focus) {
  const std::string key = lower(name);
  if (Window* w = findWin(key)) {
    if (type == "query" && w->Name != name) {
      w->Name = name;
      emitWin(*w, false);
    }
    if (focus) emitFocus(key);
    return *w;
  }
  Window w;
  w.Key = key;
  w.Name = name;
  w.Type = type;
  Window& stored = wins.emplace(key, std::move(w)).first->second;
  emitWin(stored, focus);
  return stored;
}

void Conn::addLine(Window* w, const std::string& kind, const std::string& nick,
                   const std::string& mode, const std::string& text, bool self, bool hl) {
  if (!w) w = &status();
  Line l{nextLineID(), nowMillis(), kind, nick, mode, text, self, hl};
  w->lines.push_back(l);
  if (w->lines.size() > kMaxLines) w->lines.erase(w->lines.begin(), w->lines.begin() + kTrimLines);
  app.hub.emit({{"t", "line"}, {"cid", ID}, {"key", w->Key}, {"line", toJson(l)}});
}

void Conn::aline(const std::string& kind, const std::string& text) {
  addLine(findWin(active), kind, "", "", text);
}

void Conn::sline(const std::string& kind, const std::string& text) {
  addLine(&status(), kind, "", "", text);
}

bool Conn::isMe(const std::string& nick) const { return lower(nick) == lower(Nick); }

std::string Conn::modeOf(const Window& w, const std::string& nick) const {
  if (w.Type != "channel") return {};
  auto it = w.users.find(lower(nick));
  if (it == w.users.end() || it->second.Prefix.empty()) return {};
  return it->second.Prefix.substr(0, 1);
}

std::string Conn::myMode(const Window& w) const { return modeOf(w, Nick); }

void Conn::setPrefix(User& u, char c, bool on) const {
  const bool has = u.Prefix.find(c) != std::string::npos;
  if (has == on) return;
  std::string rebuilt;
  for (char p : prefixChars)
    if ((p == c && on) || (p != c && u.Prefix.find(p) != std::string::npos)) rebuilt.push_back(p);
  u.Prefix = rebuilt;
}

bool Conn::applyChanMode(Window& w, const std::string& modes, const std::vector<std::string>& args) {
  bool plus = true;
  size_t next = 0;
  bool changed = false;
  auto inGroup = [&](int g, char c) { return chanModes[g].find(c) != std::string::npos; };
  for (char c : modes) {
    if (c == '+' || c == '-') {
      plus = c == '+';
      continue;
    }
    if (auto i = prefixModes.find(c); i != std::string::npos) {
      if (next < args.size()) {
        auto it = w.users.find(lower(args[next++]));
        if (it != w.users.end() && i < prefixChars.size()) setPrefix(it->second, prefixChars[i], plus);
      }
      continue;
    }
    if (inGroup(0, c) || inGroup(1, c) || (plus && inGroup(2, c))) ++next;
    if (!inGroup(0, c)) changed = true;
  }
  return changed;
}

nlohmann::json Conn::info() const {
  std::vector<std::pair<std::string, std::string>> friends(online.begin(), online.end());
  nlohmann::json onl = nlohmann::json::array();
  for (const auto& [key, nick] : friends) onl.push_back(nick);  // map order is lower() order
  return {{"id", ID},          {"name", displayName()}, {"netId", Net.ID},
          {"host", Net.Host},  {"port", Net.Port},      {"tls", Net.TLS},
          {"nick", Nick},      {"state", State},        {"lag", Lag},
          {"prefix", prefixChars}, {"chantypes", chanTypes}, {"away", away},
          {"online", onl}};
}

nlohmann::json Conn::infoFull() const {
  nlohmann::json j = info();
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [key, w] : wins) {
    nlohmann::json rec = w.record();
    rec["users"] = w.userList();
    rec["lines"] = w.recentLines();
    list.push_back(std::move(rec));
  }
  j["windows"] = std::move(list);
  j["active"] = active;
  return j;
}

void Conn::emitConn() { app.hub.emit({{"t", "conn"}, {"conn", info()}}); }

void Conn::emitWin(const Window& w, bool focus) {
  app.hub.emit({{"t", "win"}, {"cid", ID}, {"win", w.record()}, {"focus", focus}});
}

void Conn::emitUsers(const Window& w) {
  app.hub.emit({{"t", "users"}, {"cid", ID}, {"key", w.Key}, {"users", w.userList()}});
}

void Conn::emitFocus(const std::string& key) {
  app.hub.emit({{"t", "focus"}, {"cid", ID}, {"key", key}});
}

void Conn::SetActive(const std::string& key) {
  std::lock_guard lk(mu);
  if (findWin(key)) active = key;
}

void Conn::CloseWindow(const std::string& key) {
  std::lock_guard lk(mu);
  closeWindowLocked(key);
}

void Conn::closeWindowLocked(const std::string& key) {
  Window* w = findWin(key);
  if (!w || w->Type == "status") return;
  // DCC chat windows close their chat once DCC exists.
  if (w->Type == "channel" && w->Joined && nc) {
    closingWin.insert(key);
    send("PART " + w->Name + " :" + settings().PartMsg);
  }
  wins.erase(key);
  if (active == key) active = "*";
  app.hub.emit({{"t", "winclose"}, {"cid", ID}, {"key", key}});
}

void Conn::sev(const std::string& ev, const std::string& nick, const std::string& user,
               const std::string& host, const std::string& target, const std::string& text,
               bool self, const nlohmann::json& extra) {
  nlohmann::json j = {{"t", "sev"},   {"cid", ID},       {"ev", ev},        {"nick", nick},
                      {"user", user}, {"host", host},    {"target", target}, {"text", text},
                      {"self", self}, {"me", Nick},      {"network", displayName()}};
  for (const auto& [k, v] : extra.items()) j[k] = v;
  app.hub.emit(j);
}

}  // namespace vesk::irc
