// Friends list: MONITOR or ISON presence of the settings' NotifyList.
#include <set>

#include "config/store.h"
#include "irc/conn.h"
#include "irc/handlers.h"
#include "base/case_map.h"

namespace vesk::irc {

namespace {

// Nicks per "MONITOR +" line.
constexpr size_t kMonitorBatch = 20;
// A server may report any nick online (730); past this many a hostile one is not believed, so it
// can neither fill memory nor make every connection record it emits grow without end.
constexpr size_t kMaxOnline = 500;

std::vector<std::string> splitAt(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = s.find(sep, start);
    out.push_back(s.substr(start, end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// :srv 303 me :nick1 nick2 ...
// Friends are shown as written in the friends list, whatever case the server answers in.
void onIson(Conn& c, const Msg& m) {
  std::set<std::string> here;
  std::string word;
  for (char ch : m.Last() + ' ') {
    if (ch == ' ' || ch == '\t') {
      if (!word.empty()) here.insert(lower(word));
      word.clear();
    } else {
      word.push_back(ch);
    }
  }
  const auto s = c.settings();  // held: the loop reads into it
  for (const auto& f : s->NotifyList) c.setOnline(f, here.count(lower(f)) > 0);
}

// :srv 730 me :nick!user@host,nick2!user@host   (731: offline, often bare nicks)
void onMonitor(Conn& c, const Msg& m) {
  const bool on = m.Cmd == "730";
  for (const auto& piece : splitAt(m.Last(), ',')) {
    const std::string nick = piece.substr(0, piece.find('!'));
    if (!nick.empty()) c.setOnline(nick, on);
  }
}

}  // namespace

void Conn::startNotify() {
  if (!registered) return;
  const auto s = settings();
  const auto& list = s->NotifyList;
  std::set<std::string> wanted;
  for (const auto& f : list) wanted.insert(lower(f));
  // Friends taken off the list leave quietly: they were not seen going offline.
  for (auto it = online.begin(); it != online.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    emit(events::notify(ID, it->second, false, true));
    it = online.erase(it);
  }
  if (monitor) {
    send("MONITOR C");
    for (size_t i = 0; i < list.size(); i += kMonitorBatch) {
      std::string line = "MONITOR + ";
      for (size_t j = i; j < std::min(list.size(), i + kMonitorBatch); ++j) {
        if (j > i) line += ',';
        line += list[j];
      }
      send(line);
    }
  } else if (!list.empty()) {
    std::string line = "ISON";
    for (const auto& f : list) line += " " + f;
    send(line);
  }
  emitConn();
}

void Conn::setOnline(const std::string& nick, bool on) {
  const std::string key = lower(nick);
  if (on == (online.count(key) > 0)) return;
  if (on && online.size() >= kMaxOnline) return;
  if (on) {
    online.emplace(key, nick);
    sline(LineKind::Notify, nick + " is online on " + displayName());
  } else {
    online.erase(key);
    sline(LineKind::Notify, nick + " has gone offline");
  }
  emit(events::notify(ID, nick, on, false));
  emitConn();
}

// Keyed by lower(nick), so the map's order is the order of the lower-cased forms.
std::vector<std::string> Conn::onlineList() const {
  std::vector<std::string> out;
  out.reserve(online.size());
  for (const auto& [key, nick] : online) out.push_back(nick);
  return out;
}

void addFriendsHandlers(HandlerTable& t) {
  t.add("303", onIson, 2);
  t.add("730", onMonitor, 2);
  t.add("731", onMonitor, 2);
}

}  // namespace vesk::irc
