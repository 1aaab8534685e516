#pragma once
// CTCP: the \001 framing inside PRIVMSG and NOTICE, and the answers we give to queries.
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"

namespace vesk::irc {

class Conn;

struct Ctcp {
  std::string command;  // upper-cased
  std::string args;     // after the first space; "" when there is none
};

// The CTCP inside a message text, or nullopt when the text does not begin with \001.
std::optional<Ctcp> parseCtcp(std::string_view text);

// Our answer to a query, or nullopt for a command we do not answer.
std::optional<std::string> ctcpAnswer(const Ctcp& query, const config::Settings& settings);

// "NOTICE nick :\001COMMAND text\001". Any \001 in the text is dropped, so an echoed payload
// can never close our reply early and smuggle a second CTCP after it.
std::string ctcpReplyLine(const std::string& nick, const std::string& command, std::string_view text);

}  // namespace vesk::irc
