// PRIVMSG and NOTICE: the window a message belongs to, highlight, ignore, CTCP queries.
#include <charconv>

#include <fmt/format.h>

#include "irc/conn.h"
#include "irc/ctcp.h"
#include "irc/app_hooks.h"
#include "irc/dcc_side.h"
#include "irc/echo.h"
#include "irc/handlers.h"
#include "irc/ignore.h"
#include "base/case_map.h"

namespace vesk::irc {

Window* Conn::routeFromNick(const std::string& target) {
  if (target.empty()) return nullptr;
  const bool chan = chanTypes.find(target[0]) != std::string::npos ||
                    (target.size() >= 2 && prefixChars.find(target[0]) != std::string::npos &&
                     chanTypes.find(target[1]) != std::string::npos);
  if (!chan) return nullptr;
  // "@#chan" reaches the channel's operators; it still belongs in #chan.
  const size_t start = target.find_first_not_of(prefixChars);
  if (start == std::string::npos) return nullptr;
  const std::string name = target.substr(start);
  if (Window* w = findWin(lower(name))) return w;
  return &getWin(name, WinType::Channel, false);
}

namespace {

using events::ScriptEv;

// A user rather than a server: servers have no user name and a dot in their name.
bool fromUser(const Msg& m) {
  return !m.Nick.empty() && (!m.User.empty() || m.Nick.find('.') == std::string::npos);
}

void answerCtcp(Conn& c, const Msg& m, const Ctcp& q) {
  std::string shown = "[" + m.Nick + " " + q.command;
  if (!q.args.empty()) shown += " " + q.args;
  c.aline(LineKind::Ctcp, shown + "]");
  const auto now = std::chrono::steady_clock::now();
  // One answer per gap for the whole connection, so a crowd of queries cannot flood us off.
  if (now - c.lastCTCP < c.env.timings.ctcpAnswerGap) return;
  c.lastCTCP = now;
  const auto s = c.settings();
  if (auto reply = ctcpAnswer(q, *s)) c.send(ctcpReplyLine(m.Nick, q.command, *reply));
}

void onAction(Conn& c, const Msg& m, const std::string& text) {
  Window* w = c.routeFromNick(m.Arg(0));
  bool hl = true;  // an action sent to us alone is meant for us
  if (w) {
    hl = c.highlight(text) || c.hlNick(m.Nick);
  } else {
    w = &c.getWin(m.Nick, WinType::Query, false);
  }
  c.addLine(w, LineKind::Action, m.Nick, c.modeOf(*w, m.Nick), text, false, hl);
  c.sev(ScriptEv::Action, m.Nick, m.User, m.Host, w->Name, text, false);
}

void onPrivmsg(Conn& c, const Msg& m) {
  if (c.isMe(m.Nick) && c.hasCap("echo-message")) return showEcho(c, m, false);
  c.typingFrom(m, "done");  // a message ends its sender's typing
  if (ignored(c, m)) return;
  const std::string& text = m.Last();
  if (auto q = parseCtcp(text)) {
    if (q->command == "ACTION") return onAction(c, m, q->args);
    if (q->command == "DCC") return c.env.app.dccSide().offer(c, m.Nick, m.Arg(0), q->args);
    return answerCtcp(c, m, *q);
  }
  if (Window* w = c.routeFromNick(m.Arg(0))) {
    c.addLine(w, LineKind::Msg, m.Nick, c.modeOf(*w, m.Nick), text, false,
              c.highlight(text) || c.hlNick(m.Nick));
    c.sev(ScriptEv::Text, m.Nick, m.User, m.Host, w->Name, text, false);
    return;
  }
  if (fromUser(m)) {
    Window& q = c.getWin(m.Nick, WinType::Query, false);
    c.addLine(&q, LineKind::Msg, m.Nick, "", text, false, true);
    c.sev(ScriptEv::Text, m.Nick, m.User, m.Host, m.Nick, text, false);
    return;
  }
  c.addLine(&c.status(), LineKind::Msg, "", "", text);
}

// Our own CTCP PING carries Unix milliseconds; anything else is shown as it came.
std::string pingDelay(const std::string& args) {
  int64_t sent = 0;
  const char* first = args.data();
  const char* last = first + args.size();
  if (args.empty() || args[0] == '-' || args[0] == '+') return args;
  auto [ptr, ec] = std::from_chars(first, last, sent);
  if (ec != std::errc() || ptr != last) return args;
  return fmt::format("{:.2f} seconds", static_cast<double>(nowMillis() - sent) / 1000.0);
}

void onNotice(Conn& c, const Msg& m) {
  if (c.isMe(m.Nick) && c.hasCap("echo-message")) return showEcho(c, m, true);
  if (ignored(c, m)) return;
  const std::string& text = m.Last();
  if (!c.registered || !fromUser(m)) {
    c.addLine(&c.status(), LineKind::Notice, m.Nick, "", text);
    return;
  }
  if (auto r = parseCtcp(text)) {
    c.ctcpReply(m.Nick, r->command, r->command == "PING" ? pingDelay(r->args) : r->args);
    return;
  }
  if (Window* w = c.routeFromNick(m.Arg(0))) {
    c.addLine(w, LineKind::Notice, m.Nick, "", text, false, c.highlight(text));
    c.sev(ScriptEv::Notice, m.Nick, m.User, m.Host, w->Name, text, false);
    return;
  }
  c.sev(ScriptEv::Notice, m.Nick, m.User, m.Host, m.Nick, text, false);
  const std::string key = lower(m.Nick);
  if (Window* q = c.findWin(key)) {
    c.addLine(q, LineKind::Notice, m.Nick, "", text, false, true);
    return;
  }
  // Services talk to everyone all the time; their notices are not mentions.
  const bool service = key == "nickserv" || key == "chanserv";
  c.addLine(c.findWin(c.active), LineKind::Notice, m.Nick, "", text, false, !service);
}

}  // namespace

void Conn::ctcpReply(const std::string& nick, const std::string& command, const std::string& text) {
  const std::string key = lower(nick) + " " + command;
  const auto now = std::chrono::steady_clock::now();
  auto pending = ctcpPend.find(key);
  if (pending == ctcpPend.end()) {
    if (auto done = ctcpDone.find(key); done != ctcpDone.end() && now - done->second < env.timings.ctcpRepeatGap)
      return;
    ctcpPend[key] = CtcpPending{text, findWin(active) ? active : "*"};
    later(env.timings.ctcpShowDelay, [key, nick, command](Conn& c) {
      auto it = c.ctcpPend.find(key);
      if (it == c.ctcpPend.end()) return;
      CtcpPending p = std::move(it->second);
      c.ctcpPend.erase(it);
      const auto shownAt = std::chrono::steady_clock::now();
      // Only recent replies matter; the rest would pile up over a long session.
      std::erase_if(c.ctcpDone, [&](const auto& e) { return shownAt - e.second >= c.env.timings.ctcpRepeatGap; });
      c.ctcpDone[key] = shownAt;
      Window* w = c.findWin(p.win);
      if (!w) w = c.findWin(c.active);
      c.addLine(w, LineKind::Ctcp, "", "", fmt::format("[{} {} reply]: {}", nick, command, p.text));
    });
    return;
  }
  // Of several answers (bouncers, scripts) the one from Vesk itself is the one worth showing.
  auto mentionsVesk = [](const std::string& t) { return plainLower(t).find("vesk") != std::string::npos; };
  if (mentionsVesk(text) && !mentionsVesk(pending->second.text)) pending->second.text = text;
}

void addMessageHandlers(HandlerTable& t) {
  t.add("PRIVMSG", onPrivmsg, 2, true);
  t.add("NOTICE", onNotice, 2);
}

}  // namespace vesk::irc
