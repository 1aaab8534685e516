#pragma once
// User aliases: one per line of the settings' alias text, "name = body" or "name body".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::commands {

// The trimmed body of the first alias called `name` (lower-case), if any.
std::optional<std::string> findAlias(std::string_view aliasText, std::string_view name);

// The alias lines worth listing: every non-blank line, trimmed, without one leading "/".
std::vector<std::string> aliasLines(std::string_view aliasText);

struct AliasVars {
  std::vector<std::string> words;  // the argument words, $1 first
  std::string chan, me, network, server;
  std::string time, date;  // "21:07:05", "14/12/2026"
};

// The body's "|"-separated pieces with the variables replaced, trimmed, empty ones dropped.
// A value is inserted once and never scanned again, so a "|" or "$" inside it stays.
std::vector<std::string> expandAlias(std::string_view body, const AliasVars& vars);

}  // namespace vesk::commands
