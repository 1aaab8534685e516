// close, clear, clearall, echo, cancel, help, dcc.
#include <array>

#include "commands/command_table.h"
#include "events/events.h"
#include "irc/conn.h"
#include "irc/app_hooks.h"
#include "irc/dcc_side.h"
#include "base/case_map.h"

namespace vesk::commands {

namespace {

using irc::Conn;

// Does nothing without a window and closes it by its key.
void close(Cmd& cmd) {
  if (cmd.w) cmd.c.closeWindow(cmd.w->Key);
}

// Lines, their byte count and message ids are emptied together so lineBytes stays in step with
// lines. The clear event then tells the page to drop what it shows.
void clearWindow(Conn& c, Window& w) {
  w.lines.clear();
  w.lineBytes = 0;
  w.msgIDs.clear();
  c.emit(events::clear(c.ID, w.Key));
}

void clear(Cmd& cmd) {
  if (cmd.w) clearWindow(cmd.c, *cmd.w);
}

// Clears every window of this connection, status included.
void clearAll(Cmd& cmd) {
  for (auto& [key, w] : cmd.c.wins) clearWindow(cmd.c, w);
}

// Shows the text as an info line in the current window only; nothing is sent to the server.
void echo(Cmd& cmd) { cmd.c.addLine(cmd.w, LineKind::Info, "", "", cmd.rest); }

// Drops what this window typed that still waits for the connection's pace.
void cancel(Cmd& cmd) {
  // sendWin is the key SendWinGuard set for this typed line, so only lines queued from this window
  // are dropped. For example, n of 1 reads "1 line not sent (cancelled)".
  const size_t n = cmd.c.cancelSends(cmd.c.sendWin);
  cmd.info(n == 0 ? std::string("Nothing is waiting to be sent")
                  : std::to_string(n) + (n == 1 ? " line" : " lines") + " not sent (cancelled)");
}

// The array size must equal the number of lines listed; help prints each one as an info line.
constexpr std::array<const char*, 18> kHelp{
    "Vesk commands:",
    "  Channels: /join #chan [key]  /part [#chan] [reason]  /cycle  /close  /invite nick [#chan]",
    "  Messages: /msg nick text  /query nick [text]  /notice target text  /me action  /describe target action",
    "  You: /nick newnick  /away [message]  /back  /quit [message]  /reconnect",
    "  Server: /server [-m] [-e] [-j #chan] host [port] [password]  /list [filter]  /names [#chan]  /topic [#chan] [text]",
    "  People: /whois nick  /whowas nick  /who mask  /invite nick [#chan]",
    "  Operators: /op /deop /voice /devoice /halfop /dehalfop nick...  /kick nick [reason]  /mode [target] modes",
    "  Bans: /ban nick|mask  /unban nick|mask  /kb nick [reason]  /banlist [#chan]",
    "  CTCP: /ctcp nick command [args]  /ping /time /version /finger /clientinfo [nick]",
    "  Services: /ns /cs /ms /hs /os /bs command (passwords are never shown)",
    "  Lists: /ignore [nick|mask]  /unignore nick|mask  /notify [-r] [nick]  /aliases",
    "  DCC: /dcc send nick [file]  /dcc chat nick  /dcc list",
    "  Page: /upload  /scripts  /popups  /channel  /banlist",
    "  Window: /clear  /clearall  /echo text  /raw line  /cancel (drops lines still waiting to be sent)",
    "  Aliases: $1 $2 .. $1- (arguments), $chan, $me, $network, $time, $date; | separates commands",
    "  Keys: Ctrl+B bold, Ctrl+U underline, Ctrl+I italic, Ctrl+R reverse, Ctrl+K colour, Ctrl+O reset",
    "  Keys: Tab and Shift+Tab complete nicks, Up and Down recall what you typed, Ctrl+F searches the window",
    "  Keys: Ctrl+Tab, Ctrl+Shift+Tab or Alt+1..9 switch windows, Ctrl+W closes one",
};

void help(Cmd& cmd) {
  for (const char* line : kHelp) cmd.info(line);
}

constexpr const char* kDccUsage = "/dcc send nick [file]  \u00b7  /dcc chat nick  \u00b7  /dcc list";

// The subcommand is matched case-insensitively. send/file and chat need a connection and a nick,
// while list/get/transfers only emit an event to the page. Anything else prints the usage.
void dcc(Cmd& cmd) {
  Conn& c = cmd.c;
  if (cmd.words.empty()) return cmd.usage(kDccUsage);
  const std::string sub = plainLower(cmd.words[0]);
  if (sub == "send" || sub == "file") {
    if (cmd.words.size() < 2) return cmd.usage("/dcc send nick [file]");
    if (!c.needConn()) return;
    std::string path = cmd.restAfter(2);
    // Quotes are stripped from both ends of the path, so "\"my file.txt\"" becomes my file.txt. A
    // path of only quotes becomes empty, and the following erase then removes nothing further.
    path.erase(0, path.find_first_not_of('"'));
    path.erase(path.find_last_not_of('"') + 1);
    // With no file named, the page is asked to pick one for this nick.
    if (path.empty()) return c.emit(events::dccPick(c.ID, cmd.words[1]));
    return c.env.app.dccSide().startSend(c, cmd.words[1], path);
  }
  if (sub == "chat") {
    if (cmd.words.size() < 2) return cmd.usage("/dcc chat nick");
    if (!c.needConn()) return;
    return c.env.app.dccSide().offerChat(c, cmd.words[1]);
  }
  if (sub == "list" || sub == "get" || sub == "transfers") return c.emit(events::dccList());
  cmd.usage(kDccUsage);
}

}  // namespace

// All window commands use Needs::Nothing; dcc checks the connection itself where it must.
void addWindowCommands(CommandTable& t) {
  t.add({{"close"}, Needs::Nothing, close});
  t.add({{"clear"}, Needs::Nothing, clear});
  t.add({{"clearall"}, Needs::Nothing, clearAll});
  t.add({{"echo"}, Needs::Nothing, echo});
  t.add({{"cancel"}, Needs::Nothing, cancel});
  t.add({{"help"}, Needs::Nothing, help});
  t.add({{"dcc"}, Needs::Nothing, dcc});
}

}  // namespace vesk::commands
