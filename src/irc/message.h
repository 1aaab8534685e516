#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::irc {

// One parsed server line.
struct Msg {
  std::optional<std::map<std::string, std::string>> Tags;  // absent when no tag section; raw values
  std::string Prefix;  // source as sent, without the colon
  std::string Nick;    // source nick, or the whole server name
  std::string User;
  std::string Host;
  std::string Cmd;     // upper-cased command word or numeric
  std::vector<std::string> Params;  // a trailing parameter is the last element

  const std::string& Arg(std::size_t i) const;  // "" when there is no parameter i
  const std::string& Last() const;              // "" when there are no parameters

  friend bool operator==(const Msg&, const Msg&) = default;
};

// line: one server line without CR/LF, already valid UTF-8.
Msg parseMsg(std::string_view line);

}  // namespace vesk::irc
