// Windows, lines and members of a connection; on the network thread.
#include <boost/asio/post.hpp>

#include <algorithm>
#include <array>

#include "config/store.h"
#include "events/events.h"
#include "events/hub.h"
#include "events/event_text.h"
#include "irc/conn.h"
#include "irc/app_hooks.h"
#include "irc/chathistory.h"
#include "irc/dcc_side.h"
#include "base/case_map.h"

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
    w.Type = WinType::Status;
    it = wins.emplace("*", std::move(w)).first;
  }
  return it->second;
}

namespace {

// Closed once the line in hand is done: its handler may still hold another window of this
// connection, which could be the quietest.
void trimWindowsLater(Conn& conn) {
  asio::post(conn.env.io, [weak = conn.weak_from_this()] {
    auto c = weak.lock();
    if (!c) return;
    for (size_t n = c->wins.size(); n > kMaxWindows; n = c->wins.size()) {
      c->closeQuietestWindow();
      if (c->wins.size() == n) break;  // nothing left that may close
    }
  });
}

}  // namespace

Window& Conn::getWin(const std::string& name, WinType type, bool focus) {
  const std::string key = lower(name);
  if (Window* w = findWin(key)) {
    if (type == WinType::Query && w->Name != name) {
      w->Name = name;
      emitWin(*w, false);
    }
    if (focus) emitFocus(key);
    return *w;
  }
  if (wins.size() >= kMaxWindows) trimWindowsLater(*this);
  Window w;
  w.Key = key;
  w.Name = name;
  w.Type = type;
  Window& stored = wins.emplace(key, std::move(w)).first->second;
  emitWin(stored, focus);
  return stored;
}

void Conn::addLine(Window* w, LineKind kind, const std::string& nick, const std::string& mode,
                   const std::string& text, bool self, bool hl) {
  if (!w) w = &status();
  Line l{nextLineID(), msgTime.value_or(nowMillis()), kind, nick, mode, boundedText(text), self, hl};
  // chathistory: what the server sent is known by its id and time when history is replayed.
  if (msgID) l.MsgID = *msgID;
  if (msgTime) w->heardAt = std::max(w->heardAt, *msgTime);
  logLine(*this, *w, l);
  env.hub.emitText(events::lineText(ID, w->Key, l));
  w->push(std::move(l));
}

void Conn::aline(LineKind kind, const std::string& text) {
  addLine(findWin(active), kind, "", "", text);
}

void Conn::sline(LineKind kind, const std::string& text) {
  addLine(&status(), kind, "", "", text);
}

// An empty nick is nobody: a prefix like ":!@" must never pass for our own.
bool Conn::isMe(const std::string& nick) const { return !nick.empty() && lower(nick) == lower(Nick); }

std::string Conn::modeOf(const Window& w, const std::string& nick) const {
  if (w.Type != WinType::Channel) return {};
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
  // One look-up table per line: a long mode string against long ISUPPORT lists stays linear.
  enum : uint8_t { kNone, kPrefix, kList, kAlways, kOnSet, kFlag };
  std::array<uint8_t, 256> cls{};
  std::array<uint8_t, 256> prefixAt{};
  for (int g = 3; g >= 0; --g)
    for (char c : chanModes[g]) cls[static_cast<unsigned char>(c)] = static_cast<uint8_t>(kList + g);
  for (size_t i = prefixModes.size(); i-- > 0;) {
    const auto c = static_cast<unsigned char>(prefixModes[i]);
    cls[c] = kPrefix;
    prefixAt[c] = static_cast<uint8_t>(std::min<size_t>(i, 255));
  }
  bool plus = true;
  size_t next = 0;
  bool changed = false;
  for (char ch : modes) {
    if (ch == '+' || ch == '-') {
      plus = ch == '+';
      continue;
    }
    const auto c = static_cast<unsigned char>(ch);
    if (cls[c] == kPrefix) {
      if (next < args.size()) {
        auto it = w.users.find(lower(args[next++]));
        const size_t i = prefixAt[c];
        if (it != w.users.end() && i < prefixChars.size()) setPrefix(it->second, prefixChars[i], plus);
      }
      continue;
    }
    if (cls[c] == kList || cls[c] == kAlways || (plus && cls[c] == kOnSet)) ++next;
    if (cls[c] != kList) changed = true;
  }
  return changed;
}

events::ConnRecord Conn::info() const {
  events::ConnRecord r;
  r.id = ID;
  r.name = displayName();
  r.netId = Net.ID;
  r.host = Net.Host;
  r.port = Net.Port;
  r.tls = Net.TLS;
  r.nick = Nick;
  r.state = State;
  r.lag = Lag;
  r.prefix = prefixChars;
  r.chantypes = chanTypes;
  r.away = away;
  r.online = onlineList();
  r.queued = waitShown;
  r.chathistory = historyOn(*this);
  return r;
}

nlohmann::json Conn::infoFull() const { return events::connRecordFull(info(), wins, active); }

void Conn::emitConn() { emit(events::conn(info())); }

void Conn::emitWin(const Window& w, bool focus) { emit(events::win(ID, w, focus)); }

// A page needs only a window's newest member list. Its text is built here on the network thread,
// once a turn (after the batch of lines in progress), and the page's queue holds one list per
// window where the first change was: a burst of joins and parts costs one list, and a page's
// thread never reads the connection's state.
void Conn::emitUsers(const Window& w) {
  auto& cell = usersCells[w.serial];
  const bool build = !cell || cell->filled();
  if (build) cell = std::make_shared<events::TextCell>();
  const std::string key = "users " + std::to_string(w.serial);
  env.hub.emitLatest(key, [&] { return events::users(ID, w); }, [cell] { return cell->get(); });
  if (!build) return;
  asio::post(env.io, [weak = weak_from_this(), winKey = w.Key, serial = w.serial, key, cell] {
    auto c = weak.lock();
    if (!c) return;
    const Window* now = c->findWin(winKey);
    // A closed window's list is not sent: its winclose follows.
    std::optional<std::string> text;
    if (now && now->serial == serial) text = events::usersText(c->ID, *now);
    // A page that took the list before it was built skipped it: it gets it again.
    if (cell->fill(text) && text) c->env.hub.refreshLatest(key, std::move(*text));
  });
}

void Conn::dropUsers(uint64_t serial) {
  auto it = usersCells.find(serial);
  if (it == usersCells.end()) return;
  it->second->fill(std::nullopt);
  usersCells.erase(it);
}

void Conn::emitFocus(const std::string& key) { emit(events::focus(ID, key)); }

void Conn::setActive(const std::string& key) {
  if (findWin(key)) active = key;
}

// A server (or a crowd of new nicks) cannot open windows without end: the one whose last line
// is oldest goes, its log kept. The status window and the one in view stay.
void Conn::closeQuietestWindow() {
  const Window* quietest = nullptr;
  int64_t quietestAt = 0;
  for (const auto& [key, w] : wins) {
    if (w.Type == WinType::Status || key == active) continue;
    const int64_t at = w.lines.empty() ? 0 : w.lines.back().Time;
    if (!quietest || at < quietestAt) {
      quietest = &w;
      quietestAt = at;
    }
  }
  if (quietest) closeWindow(quietest->Key);
}

void Conn::closeWindow(const std::string& keyRef) {
  // The caller's key may live in the window erased below.
  const std::string key = keyRef;
  Window* w = findWin(key);
  if (!w || w->Type == WinType::Status) return;
  if (w->Type == WinType::Dcc) env.app.dccSide().chatClosed(*this, key);
  if (w->Type == WinType::Channel && w->Joined && nc) {
    closingWin.insert(key);
    send("PART " + w->Name + " :" + settings()->PartMsg);
  }
  dropUsers(w->serial);
  wins.erase(key);
  chatLog.close(key);
  if (active == key) active = "*";
  emit(events::winClose(ID, key));
}

void Conn::sev(events::ScriptEv ev, const std::string& nick, const std::string& user,
               const std::string& host, const std::string& target, const std::string& text,
               bool self, std::optional<std::string> newnick, std::optional<std::string> victim) {
  env.hub.emitText(events::scriptEventText({ID, ev, nick, user, host, target, boundedText(text), self, Nick,
                                            displayName(),
                                            std::move(newnick), std::move(victim)}));
}

}  // namespace vesk::irc
