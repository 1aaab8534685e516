// Sending chat text: to the window it was typed in, or to a named target; and the two
// argument helpers the commands share.
#include "commands/masked_echo.h"
#include "commands/split_text.h"
#include "irc/dcc_hooks.h"
#include "irc/conn.h"
#include "irc/names.h"

namespace vesk::irc {

namespace {

constexpr size_t kMessageBudget = 400;  // keeps the relayed line, prefix included, under 512 bytes
constexpr size_t kMinPiece = 4;         // room for one character of any length

// Pieces for target, or none (with an error line) when the name leaves no room for text.
std::optional<std::vector<std::string>> piecesFor(Conn& c, const std::string& target, const std::string& text) {
  if (target.size() + kMinPiece > kMessageBudget) {
    c.aline(LineKind::Error, "The name " + target.substr(0, 40) + "... is too long to send a message to");
    return std::nullopt;
  }
  return commands::splitText(text, kMessageBudget - target.size());
}

// /msg NickServ identify ... is a password typed the long way: echo it masked like /ns.
std::string shownText(const std::string& target, const std::string& text) {
  return lower(target) == "nickserv" ? commands::maskedEcho(text) : text;
}

}  // namespace

void Conn::say(Window* w, const std::string& text) {
  if (w && w->Type == WinType::Dcc) return dccChatSay(*this, *w, text, false);
  if (!w || w->Type == WinType::Status) {
    aline(LineKind::Error,
          "You can't chat in the status window. To join a channel type /join and its name, for example: /join Fernwick");
    return;
  }
  if (!needConn()) return;
  if (w->Type == WinType::Channel && !w->Joined) {
    addLine(w, LineKind::Error, "", "", "You're not on this channel. Type /join " + w->Name + " to rejoin.");
    return;
  }
  typingSent.erase(lower(w->Name));
  auto pieces = piecesFor(*this, w->Name, text);
  if (!pieces) return;
  for (const auto& piece : *pieces) {
    send("PRIVMSG " + w->Name + " :" + piece);
    addLine(w, LineKind::Msg, Nick, myMode(*w), piece, true);
  }
}

void Conn::msgTo(const std::string& target, const std::string& text, bool notice) {
  if (!needConn()) return;
  auto pieces = piecesFor(*this, target, text);
  if (!pieces) return;
  const std::string verb = notice ? "NOTICE " : "PRIVMSG ";
  for (const auto& piece : *pieces) {
    send(verb + target + " :" + piece);
    const std::string shown = shownText(target, piece);
    if (Window* w = findWin(lower(target))) {
      addLine(w, notice ? LineKind::Notice : LineKind::Msg, Nick, notice ? "" : myMode(*w), shown, true);
    } else if (notice) {
      aline(LineKind::Notice, "-> -" + target + "- " + shown);
    } else {
      aline(LineKind::Info, "-> *" + target + "* " + shown);
    }
  }
}

std::pair<std::string, std::vector<std::string>> Conn::chanArg(const Window* w,
                                                               const std::vector<std::string>& words) const {
  if (!words.empty() && !words[0].empty() && chanTypes.find(words[0][0]) != std::string::npos)
    return {words[0], std::vector<std::string>(words.begin() + 1, words.end())};
  if (w && w->Type == WinType::Channel) return {w->Name, words};
  return {"", words};
}

std::string Conn::banMask(const std::string&, const std::string& nickOrMask) const {
  if (nickOrMask.find_first_of("!@*") != std::string::npos) return nickOrMask;
  const std::string key = lower(nickOrMask);
  for (const auto& [wkey, w] : wins) {
    auto it = w.users.find(key);
    if (it == w.users.end()) continue;
    const size_t at = it->second.Host.find('@');
    if (at != std::string::npos) return "*!*@" + it->second.Host.substr(at + 1);
  }
  return nickOrMask + "!*@*";
}

}  // namespace vesk::irc
