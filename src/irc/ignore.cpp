/*
 * Tests a message's sender against the user's ignore masks, one mask at a time.
 */
#include "irc/ignore.h"

#include <string_view>

#include "irc/conn.h"
#include "base/case_map.h"
#include "base/text.h"

namespace vesk::irc {

bool ignored(const Conn& c, const Msg& m) {
  if (m.Nick.empty()) return false;
  const std::string mask = m.Nick + "!" + m.User + "@" + m.Host;
  const auto settings = c.settings();  // held: the loop reads into it
  for (const auto& raw : settings->Ignores) {
    std::string entry(trimSpace(raw));
    if (entry.empty()) continue;
    // For example, the entry "bob" becomes "bob!*@*".
    if (entry.find_first_of("!@") == std::string::npos) entry += "!*@*";
    if (wildMatch(entry, mask)) return true;
  }
  return false;
}

}  // namespace vesk::irc
