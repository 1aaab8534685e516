#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vesk::commands {

// Pieces of at most `max` bytes: cut at the last blank when it lies past half the budget, else
// hard, never inside a UTF-8 character. Leading blanks of a piece after a cut are dropped.
// Empty text gives no pieces; `max` must be at least 4 (one character of any length).
std::vector<std::string> splitText(std::string_view text, size_t max);

}  // namespace vesk::commands
