// mode and the operator commands: op/voice/halfop, kick, bans, and the who/whois family.
#include <fmt/format.h>

#include "commands/command_table.h"
#include "commands/input.h"
#include "irc/conn.h"
#include "base/case_map.h"

namespace vesk::commands {

namespace {

using irc::Conn;

// Most nick/mode pairs put in one MODE line by opMode. Six nicks become "+oooo a b c d" and then
// "+oo e f".
constexpr size_t kModesPerLine = 4;

// Joins the words from index `from` onward with single spaces. A `from` at or past the end gives
// an empty string.
std::string joined(const std::vector<std::string>& words, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// A null window counts as not being in a channel, so callers can test this before using
// cmd.w->Name.
bool inChannel(const Cmd& cmd) { return cmd.w && cmd.w->Type == WinType::Channel; }

// With no words, asks for the modes of the current channel, or of our own nick outside a channel.
// A first word naming a channel or ourselves is passed through as typed. A bare "+m" or "-m" typed
// in a channel window gets that channel put in front, so "/mode +m" in #a sends "MODE #a +m".
void mode(Cmd& cmd) {
  Conn& c = cmd.c;
  if (cmd.words.empty()) return (void)c.send("MODE " + (inChannel(cmd) ? cmd.w->Name : c.Nick));
  const std::string& first = cmd.words[0];
  // first[0] is safe because words() never yields an empty word.
  const bool target = c.chanTypes.find(first[0]) != std::string::npos || c.isMe(first);
  if (!target && inChannel(cmd) && (first[0] == '+' || first[0] == '-'))
    return (void)c.send("MODE " + cmd.w->Name + " " + cmd.rest);
  c.send("MODE " + cmd.rest);
}

// The command name chooses both the sign and the letter. A "de" prefix means minus, and the
// remainder maps op to o, voice to v and anything else to h. For example, "/devoice a b" in #c
// sends "MODE #c -vv a b".
void opMode(Cmd& cmd) {
  Conn& c = cmd.c;
  auto [chan, nicks] = chanArg(c, cmd.w, cmd.words);
  if (chan.empty() || nicks.empty()) return cmd.usage("/" + cmd.name + " nick [nick...]");
  if (!c.needConn()) return;
  const bool minus = cmd.name.rfind("de", 0) == 0;
  const std::string_view base = minus ? std::string_view(cmd.name).substr(2) : std::string_view(cmd.name);
  const char letter = base == "op" ? 'o' : base == "voice" ? 'v' : 'h';
  for (size_t i = 0; i < nicks.size(); i += kModesPerLine) {
    const size_t n = std::min(kModesPerLine, nicks.size() - i);
    std::vector<std::string> group(nicks.begin() + i, nicks.begin() + i + n);
    c.send(fmt::format("MODE {} {}{} {}", chan, minus ? '-' : '+', std::string(n, letter), joined(group)));
  }
}

// With only a nick, the reason is the nick itself: "/kick bob" in #c sends "KICK #c bob :bob".
void kick(Cmd& cmd) {
  Conn& c = cmd.c;
  auto [chan, rest] = chanArg(c, cmd.w, cmd.words);
  if (chan.empty() || rest.empty()) return cmd.usage("/kick nick [reason]");
  if (!c.needConn()) return;
  const std::string reason = rest.size() > 1 ? joined(rest, 1) : rest[0];
  c.send("KICK " + chan + " " + rest[0] + " :" + reason);
}

// With no nick or mask, asks for the channel's ban list. "unban" removes instead of adding, and
// banMask turns a plain nick into a host mask when the nick is seen in any window.
void ban(Cmd& cmd) {
  Conn& c = cmd.c;
  auto [chan, rest] = chanArg(c, cmd.w, cmd.words);
  if (chan.empty()) return cmd.usage("/" + cmd.name + " nick|mask");
  if (!c.needConn()) return;
  if (rest.empty()) return (void)c.send("MODE " + chan + " +b");
  c.send("MODE " + chan + (cmd.name == "unban" ? " -b " : " +b ") + banMask(c, chan, rest[0]));
}

// The ban goes out before the kick. The reason defaults to "Banned" when only a nick is given.
void kickBan(Cmd& cmd) {
  Conn& c = cmd.c;
  auto [chan, rest] = chanArg(c, cmd.w, cmd.words);
  if (chan.empty() || rest.empty()) return cmd.usage("/kb nick [reason]");
  if (!c.needConn()) return;
  c.send("MODE " + chan + " +b " + banMask(c, chan, rest[0]));
  c.send("KICK " + chan + " " + rest[0] + " :" + (rest.size() > 1 ? joined(rest, 1) : "Banned"));
}

// Empties whatever is held under the channel's lower-case name before asking again, so the new
// list does not add to an old one. With no channel it does nothing, not even print usage.
void banList(Cmd& cmd) {
  Conn& c = cmd.c;
  const std::string chan = chanArg(c, cmd.w, cmd.words).first;
  if (chan.empty()) return;
  c.banReq[lower(chan)].clear();
  c.send("MODE " + chan + " +b");
}

// A bare /who sends nothing.
void who(Cmd& cmd) {
  if (!cmd.words.empty()) cmd.c.send("WHO " + cmd.rest);
}

// Falls back to the query window's name. The nick is sent twice, the IRC form that routes the
// query to the user's own server.
void whois(Cmd& cmd) {
  std::string nick = cmd.words.empty() ? "" : cmd.words[0];
  if (nick.empty() && cmd.w && cmd.w->Type == WinType::Query) nick = cmd.w->Name;
  if (nick.empty()) return cmd.usage("/whois nick");
  cmd.c.send("WHOIS " + nick + " " + nick);
}

// Only the first word is sent; the rest is dropped.
void whowas(Cmd& cmd) {
  if (!cmd.words.empty()) cmd.c.send("WHOWAS " + cmd.words[0]);
}

}  // namespace

// The Needs value is checked by passes() before the handler runs. Handlers registered with
// Needs::Nothing call needConn() themselves before sending.
void addOperatorCommands(CommandTable& t) {
  t.add({{"mode"}, Needs::Registered, mode});
  t.add({{"op", "deop", "voice", "devoice", "halfop", "dehalfop"}, Needs::Nothing, opMode});
  t.add({{"kick", "k"}, Needs::Nothing, kick});
  t.add({{"ban", "b", "unban"}, Needs::Nothing, ban});
  t.add({{"kb", "kickban"}, Needs::Nothing, kickBan});
  t.add({{"banlist"}, Needs::Registered, banList});
  t.add({{"who"}, Needs::Registered, who});
  t.add({{"whois", "wi", "wii"}, Needs::Registered, whois});
  t.add({{"whowas"}, Needs::Registered, whowas});
}

}  // namespace vesk::commands
