// Sending chat text: to the window it was typed in, or to a named target; and the two
// argument helpers the commands share.
#include "commands/input.h"
#include "irc/masked_echo.h"
#include "commands/split_text.h"
#include "irc/app_hooks.h"
#include "irc/dcc_side.h"
#include "irc/conn.h"
#include "base/case_map.h"

namespace vesk::commands {

using irc::Conn;

namespace {

constexpr size_t kMessageBudget = 400;  // keeps the relayed line, prefix included, under 512 bytes
constexpr size_t kMinPiece = 4;         // room for one character of any length

// Pieces for target, or none (with an error line) when the name leaves no room for text.
std::optional<std::vector<std::string>> piecesFor(Conn& c, const std::string& target, const std::string& text) {
  if (target.size() + kMinPiece > kMessageBudget) {
    c.aline(LineKind::Error, "The name " + target.substr(0, 40) + "... is too long to send a message to");
    return std::nullopt;
  }
  return splitText(text, kMessageBudget - target.size());
}

// /msg NickServ identify ... is a password typed the long way: echo it masked like /ns.
std::string shownText(const std::string& target, const std::string& text) {
  return lower(target) == "nickserv" ? irc::maskedEcho(text) : text;
}

}  // namespace

void say(Conn& c, Window* w, const std::string& text) {
  if (w && w->Type == WinType::Dcc) return c.env.app.dccSide().chatSay(c, *w, text, false);
  if (!w || w->Type == WinType::Status) {
    c.aline(LineKind::Error,
          "You can't chat in the status window. To join a channel type /join and its name, for example: /join Fernwick");
    return;
  }
  if (!c.needConn()) return;
  if (w->Type == WinType::Channel && !w->Joined) {
    c.addLine(w, LineKind::Error, "", "", "You're not on this channel. Type /join " + w->Name + " to rejoin.");
    return;
  }
  c.typingSent.erase(lower(w->Name));
  auto pieces = piecesFor(c, w->Name, text);
  if (!pieces) return;
  // Each piece is shown when it leaves, not now: the pace may hold it back.
  for (const auto& piece : *pieces)
    c.sendFrom(w->Key, "PRIVMSG " + w->Name + " :" + piece, {irc::Echo::How::Msg, w->Name, piece});
}

void msgTo(Conn& c, const std::string& target, const std::string& text, bool notice) {
  if (!c.needConn()) return;
  auto pieces = piecesFor(c, target, text);
  if (!pieces) return;
  const std::string verb = notice ? "NOTICE " : "PRIVMSG ";
  const auto how = notice ? irc::Echo::How::Notice : irc::Echo::How::Msg;
  for (const auto& piece : *pieces)
    c.sendFrom(c.sendWin, verb + target + " :" + piece, {how, target, shownText(target, piece)});
}

std::pair<std::string, std::vector<std::string>> chanArg(const Conn& c, const Window* w,
                                                         const std::vector<std::string>& words) {
  if (!words.empty() && !words[0].empty() && c.chanTypes.find(words[0][0]) != std::string::npos)
    return {words[0], std::vector<std::string>(words.begin() + 1, words.end())};
  if (w && w->Type == WinType::Channel) return {w->Name, words};
  return {"", words};
}

std::string banMask(const Conn& c, const std::string&, const std::string& nickOrMask) {
  if (nickOrMask.find_first_of("!@*") != std::string::npos) return nickOrMask;
  const std::string key = lower(nickOrMask);
  for (const auto& [wkey, w] : c.wins) {
    auto it = w.users.find(key);
    if (it == w.users.end()) continue;
    const size_t at = it->second.Host.find('@');
    if (at != std::string::npos) return "*!*@" + it->second.Host.substr(at + 1);
  }
  return nickOrMask + "!*@*";
}

}  // namespace vesk::commands
