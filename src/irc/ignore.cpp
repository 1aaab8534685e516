#include "irc/ignore.h"

#include <string_view>

#include "irc/conn.h"
#include "irc/names.h"

namespace vesk::irc {

namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view space = " \t\r\n\f\v";
  const size_t first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace

bool ignored(const Conn& c, const Msg& m) {
  if (m.Nick.empty()) return false;
  const std::string mask = m.Nick + "!" + m.User + "@" + m.Host;
  const auto settings = c.settings();  // held: the loop reads into it
  for (const auto& raw : settings->Ignores) {
    std::string entry(trimmed(raw));
    if (entry.empty()) continue;
    if (entry.find_first_of("!@") == std::string::npos) entry += "!*@*";
    if (wildMatch(entry, mask)) return true;
  }
  return false;
}

}  // namespace vesk::irc
