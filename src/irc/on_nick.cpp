// NICK: the own nick, member lists and private-chat windows follow a nick change.
#include <fmt/format.h>

#include "irc/conn.h"
#include "irc/handlers.h"
#include "base/case_map.h"

namespace vesk::irc {

namespace {

// A query window follows its partner's new nick, unless that nick has a window of its own
// already; a change of case keeps the key and only renames.
void renameQuery(Conn& c, const std::string& oldNick, const std::string& newNick, const std::string& text,
                 bool me) {
  const std::string oldKey = lower(oldNick);
  const std::string newKey = lower(newNick);
  auto it = c.wins.find(oldKey);
  if (it == c.wins.end() || it->second.Type != WinType::Query) return;
  if (oldKey != newKey && c.findWin(newKey)) return;
  Window w = std::move(it->second);
  c.wins.erase(it);
  c.emit(events::winRename(c.ID, oldKey, newKey, newNick));
  w.Key = newKey;
  w.Name = newNick;
  Window& stored = c.wins.insert_or_assign(newKey, std::move(w)).first->second;
  // The page moves its active key along with the window; keep ours in step.
  if (c.active == oldKey) c.active = newKey;
  c.addLine(&stored, LineKind::Nick, oldNick, "", text, me);
}

// :old!user@host NICK :new
void onNick(Conn& c, const Msg& m) {
  const std::string& oldNick = m.Nick;
  const std::string& newNick = m.Arg(0);
  if (newNick.empty() || newNick.size() > kMaxNickBytes) return;  // nothing (real) to rename to
  const bool me = c.isMe(oldNick);
  c.sev(events::ScriptEv::Nick, oldNick, m.User, m.Host, "", newNick, me, newNick);
  if (me) {
    c.Nick = newNick;
    c.emitConn();
    c.sline(LineKind::Nick, "You are now known as " + newNick);
  }
  const std::string oldKey = lower(oldNick);
  const std::string newKey = lower(newNick);
  const std::string text = fmt::format("{} is now known as {}", oldNick, newNick);
  for (auto& [key, w] : c.wins) {
    if (w.Type != WinType::Channel) continue;
    auto it = w.users.find(oldKey);
    if (it == w.users.end()) continue;
    User u = std::move(it->second);
    w.users.erase(it);
    u.Nick = newNick;
    w.users.insert_or_assign(newKey, std::move(u));
    c.emitUsers(w);
    c.addLine(&w, LineKind::Nick, oldNick, "", text, me);
  }
  renameQuery(c, oldNick, newNick, text, me);
}

}  // namespace

void addNickHandlers(HandlerTable& t) { t.add("NICK", onNick, 1, true); }

}  // namespace vesk::irc
