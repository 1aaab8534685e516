#pragma once
// Typed text as functions over a connection: lines, chat, and the helpers the command families
// share. Everything here runs on the network thread.
#include <string>
#include <utility>
#include <vector>

namespace vesk {
struct Window;
}
namespace vesk::irc {
class Conn;
}

namespace vesk::commands {

// Text typed into window `key`: each non-blank line of it, in order.
void input(irc::Conn& c, const std::string& key, const std::string& text);
// One typed line: chat text, an alias, a built-in command or a raw command.
void inputLine(irc::Conn& c, const std::string& key, const std::string& line);
// Chat text in a window (a channel, query or DCC chat).
void say(irc::Conn& c, Window* w, const std::string& text);
void msgTo(irc::Conn& c, const std::string& target, const std::string& text, bool notice);
// The channel a command names by its first word, or the channel window it was typed in; with
// the words that remain.
std::pair<std::string, std::vector<std::string>> chanArg(const irc::Conn& c, const Window* w,
                                                         const std::vector<std::string>& words);
std::string banMask(const irc::Conn& c, const std::string& chan, const std::string& nickOrMask);

}  // namespace vesk::commands
