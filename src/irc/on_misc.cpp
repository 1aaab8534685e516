// Other server commands: TOPIC, INVITE, WALLOPS, ERROR, CHGHOST and SETNAME.
#include <fmt/format.h>

#include "irc/conn.h"
#include "irc/handlers.h"
#include "base/case_map.h"

namespace vesk::irc {

namespace {

// :nick!user@host TOPIC #chan :new topic
void onTopicChange(Conn& c, const Msg& m) {
  Window* w = c.findWin(lower(m.Arg(0)));
  if (!w) return;
  const std::string& topic = m.Last();
  const bool me = c.isMe(m.Nick);
  w->Topic = boundedText(topic);
  c.emitWin(*w, false);
  c.sev(events::ScriptEv::Topic, m.Nick, m.User, m.Host, w->Name, topic, me);
  c.addLine(w, LineKind::Topic, m.Nick, "", fmt::format("{} changes topic to '{}\x0f'", m.Nick, topic), me);
}

// :nick!user@host INVITE me :#chan
// :nick!user@host INVITE other #chan   (invite-notify: someone else was invited to a channel we are on)
void onInvite(Conn& c, const Msg& m) {
  const std::string& chan = m.Last();
  if (!c.isMe(m.Arg(0))) {
    if (Window* w = c.findWin(lower(chan)))
      c.addLine(w, LineKind::Info, m.Nick, "", fmt::format("{} invited {} into the channel", m.Nick, m.Arg(0)));
    return;
  }
  c.sev(events::ScriptEv::Invite, m.Nick, m.User, m.Host, chan, chan, false);
  c.aline(LineKind::Info, fmt::format("{} ({}@{}) invites you to join {}", m.Nick, m.User, m.Host, chan));
}

// :nick!user@host WALLOPS :text
void onWallops(Conn& c, const Msg& m) { c.sline(LineKind::Notice, "WALLOPS from " + m.Nick + ": " + m.Last()); }

// ERROR :Closing link: (user@host) [reason]
// The socket's end that usually follows is reported by the connection itself.
void onError(Conn& c, const Msg& m) { c.sline(LineKind::Error, "Closing link: " + m.Last()); }

// :nick!olduser@oldhost CHGHOST newuser newhost
// No event: the page sees the new host with the next member announcement.
void onChghost(Conn& c, const Msg& m) {
  const std::string key = lower(m.Nick);
  const std::string host = m.Arg(0) + "@" + m.Arg(1);
  for (auto& [k, w] : c.wins)
    if (auto it = w.users.find(key); it != w.users.end()) it->second.Host = host;
}

// :nick!user@host SETNAME :new real name
// Members' real names are not kept; ours is worth a line, and a partner's shows in their query.
void onSetname(Conn& c, const Msg& m) {
  if (c.isMe(m.Nick)) return c.sline(LineKind::Info, "Your real name is now " + m.Last());
  if (Window* q = c.findWin(lower(m.Nick)); q && q->Type == WinType::Query)
    c.addLine(q, LineKind::Info, m.Nick, "", fmt::format("{} changed their real name to {}", m.Nick, m.Last()));
}

}  // namespace

void addServerCommandHandlers(HandlerTable& t) {
  t.add("TOPIC", onTopicChange, 1);
  t.add("INVITE", onInvite, 2, true);
  t.add("WALLOPS", onWallops, 1);
  t.add("ERROR", onError);
  t.add("CHGHOST", onChghost, 2, true);
  t.add("SETNAME", onSetname, 1, true);
}

}  // namespace vesk::irc
