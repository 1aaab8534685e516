// Channel membership: JOIN, PART, QUIT and KICK keep windows and member lists current.
#include <fmt/format.h>

#include "irc/chathistory.h"
#include "irc/conn.h"
#include "irc/handlers.h"
#include "irc/ignore.h"
#include "base/case_map.h"

namespace vesk::irc {

namespace {

// Our own JOIN (re)opens the channel window with a fresh state.
void ownJoin(Conn& c, const Msg& m) {
  const std::string& chan = m.Arg(0);
  const std::string key = lower(chan);
  // A rejoin after a reconnect must not steal focus; a join the user asked for must.
  const bool focus = c.focusNext.count(key) > 0 || !c.findWin(key);
  c.focusNext.erase(key);
  c.closingWin.erase(key);
  Window& w = c.getWin(chan, WinType::Channel, focus);
  w.Name = chan;
  w.Joined = true;
  w.users.clear();
  w.Topic.clear();
  w.modesKnown = false;
  w.modeQueued = false;  // a refresh dropped by a generation change must not block the next
  w.createdShown = false;
  c.emitWin(w, false);
  c.emitUsers(w);
  historyOnJoin(c, w);
  c.addLine(&w, LineKind::Join, c.Nick, "", fmt::format("Now talking in {}", chan), true);
  c.send("MODE " + chan);  // the 324 reply fills the window's modes
  c.sev(events::ScriptEv::Join, m.Nick, m.User, m.Host, chan, "", true);
}

// :nick!user@host JOIN #chan   (extended-join adds: account :realname)
void onJoin(Conn& c, const Msg& m) {
  const std::string& chan = m.Arg(0);
  if (chan.empty()) return;  // a window without a name would be unreachable
  if (c.isMe(m.Nick)) return ownJoin(c, m);
  Window* w = c.findWin(lower(chan));
  if (!w) return;
  User u;
  u.Nick = m.Nick;
  u.Host = m.User + "@" + m.Host;
  if (c.hasCap("extended-join") && m.Params.size() >= 3 && m.Arg(1) != "*") u.Account = m.Arg(1);
  w->users[lower(m.Nick)] = std::move(u);
  c.emitUsers(*w);
  if (ignored(c, m)) return;
  c.addLine(w, LineKind::Join, m.Nick, "", fmt::format("{} ({}@{}) has joined {}", m.Nick, m.User, m.Host, chan));
  c.sev(events::ScriptEv::Join, m.Nick, m.User, m.Host, chan, "", false);
}

// :nick!user@host PART #chan [:reason]
void onPart(Conn& c, const Msg& m) {
  const std::string& chan = m.Arg(0);
  const std::string key = lower(chan);
  Window* w = c.findWin(key);
  if (!w) return;
  const std::string reason =
      m.Params.size() >= 2 && !m.Last().empty() ? " (" + m.Last() + "\x0f)" : std::string();
  const bool me = c.isMe(m.Nick);
  c.sev(events::ScriptEv::Part, m.Nick, m.User, m.Host, chan, m.Arg(1), me);
  if (me) {
    if (c.closingWin.erase(key)) {
      // The user closed or parted the window: the server's confirmation completes the close.
      c.dropUsers(w->serial);
      c.wins.erase(key);
      c.emit(events::winClose(c.ID, key));
      return;
    }
    w->Joined = false;
    w->users.clear();
    c.emitWin(*w, false);
    c.emitUsers(*w);
    c.addLine(w, LineKind::Part, c.Nick, "", "You have left " + chan + reason, true);
    return;
  }
  w->users.erase(lower(m.Nick));
  c.emitUsers(*w);
  if (ignored(c, m)) return;
  c.addLine(w, LineKind::Part, "", "", fmt::format("{} ({}@{}) has left {}{}", m.Nick, m.User, m.Host, chan, reason));
}

// :nick!user@host QUIT :reason
void onQuit(Conn& c, const Msg& m) {
  const std::string& reason = m.Last();
  const bool ign = ignored(c, m);
  if (!ign) c.sev(events::ScriptEv::Quit, m.Nick, m.User, m.Host, "", reason, c.isMe(m.Nick));
  const std::string key = lower(m.Nick);
  for (auto& [k, w] : c.wins) {
    if (w.Type == WinType::Channel) {
      // Ignored users still leave the member lists; only their line is hidden.
      if (w.users.erase(key) == 0) continue;
      c.emitUsers(w);
      if (!ign)
        c.addLine(&w, LineKind::Quit, "", "", fmt::format("{} ({}@{}) Quit ({}\x0f)", m.Nick, m.User, m.Host, reason));
    } else if (w.Type == WinType::Query && k == key) {
      c.addLine(&w, LineKind::Quit, "", "", fmt::format("{} has quit ({}\x0f)", m.Nick, reason));
    }
  }
}

// :kicker!user@host KICK #chan victim :reason
void onKick(Conn& c, const Msg& m) {
  const std::string& chan = m.Arg(0);
  Window* w = c.findWin(lower(chan));
  if (!w) return;
  const std::string& victim = m.Arg(1);
  const std::string& reason = m.Last();
  c.sev(events::ScriptEv::Kick, m.Nick, m.User, m.Host, chan, reason, c.isMe(m.Nick), std::nullopt, victim);
  if (c.isMe(victim)) {
    w->Joined = false;
    w->users.clear();
    c.emitWin(*w, false);
    c.emitUsers(*w);
    const std::string text = fmt::format("You were kicked from {} by {} ({}\x0f)", chan, m.Nick, reason);
    c.addLine(w, LineKind::Kick, m.Nick, "", text, false, true);
    c.sline(LineKind::Kick, text);
    return;
  }
  w->users.erase(lower(victim));
  c.emitUsers(*w);
  c.addLine(w, LineKind::Kick, m.Nick, "", fmt::format("{} was kicked by {} ({}\x0f)", victim, m.Nick, reason),
            c.isMe(m.Nick));
}

}  // namespace

void addMembershipHandlers(HandlerTable& t) {
  t.add("JOIN", onJoin, 1, true);
  t.add("PART", onPart, 1, true);
  t.add("QUIT", onQuit, 0, true);
  t.add("KICK", onKick, 2);
}

}  // namespace vesk::irc
