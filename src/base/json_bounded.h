// JSON from outside the process, refused when nested too deep: writing, comparing or copying a
// value walks it recursively, so a deep enough value would overflow the stack later on.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk {

// Deepest nesting of arrays and objects accepted: [] is depth 1, [[]] depth 2.
inline constexpr int kMaxJsonDepth = 256;

// The parsed value, or a discarded value (is_discarded()) when the text is not JSON or nests
// arrays and objects deeper than maxDepth. The check itself does not recurse.
nlohmann::json parseJsonBounded(std::string_view text, int maxDepth = kMaxJsonDepth);

}  // namespace vesk
