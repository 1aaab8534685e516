// msg, query, notice, me, ctcp and its shortcuts, and the services.
#include <array>
#include <utility>

#include "commands/command_table.h"
#include "commands/input.h"
#include "irc/masked_echo.h"
#include "irc/conn.h"
#include "irc/app_hooks.h"
#include "irc/dcc_side.h"
#include "base/case_map.h"
#include "base/text.h"
#include "model/window.h"

namespace vesk::commands {

namespace {

using irc::Conn;

void msg(Cmd& cmd) {
  if (cmd.words.size() < 2) return cmd.usage("/msg nick message");
  // restAfter(1) keeps the message's inner spacing.
  msgTo(cmd.c, cmd.words[0], cmd.restAfter(1), false);
}

void notice(Cmd& cmd) {
  if (cmd.words.size() < 2) return cmd.usage("/notice target message");
  msgTo(cmd.c, cmd.words[0], cmd.restAfter(1), true);
}

void query(Cmd& cmd) {
  if (cmd.words.empty()) return cmd.usage("/query nick [message]");
  // The nick's query window is fetched from getWin, and a message is sent only when text follows
  // the nick.
  Window& w = cmd.c.getWin(cmd.words[0], WinType::Query, true);
  if (cmd.words.size() > 1) say(cmd.c, &w, cmd.restAfter(1));
}

void action(Cmd& cmd) {
  Conn& c = cmd.c;
  Window* w = cmd.w;
  std::string text = cmd.rest;
  // "/describe target text" picks its window by whether the target starts with a chanTypes
  // character; a channel must already have a window, while a query comes from getWin. With fewer
  // than two words it acts like /me.
  if (cmd.name == "describe" && cmd.words.size() >= 2) {
    const std::string& target = cmd.words[0];
    const bool chan = c.chanTypes.find(target[0]) != std::string::npos;
    w = chan ? c.findWin(lower(target)) : &c.getWin(target, WinType::Query, false);
    text = cmd.restAfter(1);
  }
  // w is also null when a /describe channel has no window.
  if (!w || w->Type == WinType::Status) return cmd.error("/me only works in a channel or private chat");
  // DCC chat goes through dccSide before the connection check, so it works without the server.
  if (w->Type == WinType::Dcc) return c.env.app.dccSide().chatSay(c, *w, text, true);
  if (!c.needConn()) return;
  // The CTCP ACTION text is framed by \001 bytes.
  c.sendFrom(w->Key, "PRIVMSG " + w->Name + " :\001ACTION " + text + "\001", {irc::Echo::How::Action, w->Name, text});
}

void ctcp(Cmd& cmd) {
  Conn& c = cmd.c;
  if (cmd.words.size() < 2) return cmd.usage("/ctcp nick command [args]");
  if (!c.needConn()) return;
  const std::string& nick = cmd.words[0];
  const std::string command = upper(cmd.words[1]);
  std::string args = cmd.restAfter(2);
  // A bare PING gets the current time in milliseconds as its argument.
  if (command == "PING" && args.empty()) args = std::to_string(nowMillis());
  // Trimming removes the trailing blank when there are no arguments.
  const std::string body(trimSpace(command + " " + args));
  c.send("PRIVMSG " + nick + " :\001" + body + "\001");
  c.aline(LineKind::Ctcp, "-> [" + nick + "] " + command);
}

// /ping, /version ...: a CTCP to the nick, or to the channel or query they were typed in.
void ctcpShortcut(Cmd& cmd) {
  std::string target = cmd.words.empty() ? "" : cmd.words[0];
  if (target.empty() && cmd.w && (cmd.w->Type == WinType::Channel || cmd.w->Type == WinType::Query))
    target = cmd.w->Name;
  if (target.empty()) return cmd.usage("/" + cmd.name + " nick");
  // The command is fed back through inputLine, so "/version" in a query with bob becomes "/ctcp
  // bob version", and ctcp applies its own checks and sends VERSION.
  inputLine(cmd.c, cmd.key, "/ctcp " + target + " " + cmd.name);
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kServices{{
    {"ns", "NickServ"},   {"nickserv", "NickServ"}, {"cs", "ChanServ"}, {"chanserv", "ChanServ"},
    {"ms", "MemoServ"},   {"memoserv", "MemoServ"}, {"hs", "HostServ"}, {"hostserv", "HostServ"},
    {"os", "OperServ"},   {"operserv", "OperServ"}, {"bs", "BotServ"},  {"botserv", "BotServ"},
}};

void service(Cmd& cmd) {
  if (cmd.rest.empty()) return cmd.usage("/" + cmd.name + " command");
  if (!cmd.c.needConn()) return;
  std::string nick;
  for (const auto& [name, service] : kServices)
    if (name == cmd.name) nick = service;
  // The echo shows the text through maskedEcho rather than exactly as sent.
  cmd.c.sendFrom(cmd.c.sendWin, "PRIVMSG " + nick + " :" + cmd.rest,
                 {irc::Echo::How::Msg, nick, irc::maskedEcho(cmd.rest)});
}

}  // namespace

void addMessageCommands(CommandTable& t) {
  t.add({{"msg", "m", "privmsg"}, Needs::Nothing, msg});
  t.add({{"notice"}, Needs::Nothing, notice});
  t.add({{"query", "q"}, Needs::Nothing, query});
  t.add({{"me", "action", "describe"}, Needs::Nothing, action});
  t.add({{"ctcp"}, Needs::Nothing, ctcp});
  t.add({{"ping", "time", "version", "finger", "clientinfo"}, Needs::Nothing, ctcpShortcut});
  CommandRow services{{}, Needs::Nothing, service};
  // The row's names come from kServices, so dispatch and the nick table share one list.
  for (const auto& [name, nick] : kServices) services.names.push_back(name);
  t.add(services);
}

}  // namespace vesk::commands
