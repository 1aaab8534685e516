// Whether a message is meant for the user: the own nick as a word, highlight words, nick masks.
#include <string_view>

#include "irc/conn.h"
#include "base/case_map.h"
#include "base/text.h"

namespace vesk::irc {

namespace {

// Calls fn on each non-empty piece of s between separators until fn returns true.
template <typename Fn>
bool anyPiece(std::string_view s, std::string_view separators, Fn fn) {
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find_first_of(separators, start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start && fn(s.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

bool Conn::highlight(const std::string& text) const {
  // Plain lower-casing: "[" in a text is not "{".
  const std::string t = plainLower(stripCodes(text));
  const std::string me = plainLower(Nick);
  if (!me.empty() && containsWord(t, me)) return true;
  const auto s = settings();
  return anyPiece(s->Highlights, ",", [&](std::string_view piece) {
    const std::string word = plainLower(trimSpace(piece));
    return !word.empty() && t.find(word) != std::string::npos;
  });
}

bool Conn::hlNick(const std::string& nick) const {
  const auto s = settings();
  return anyPiece(s->HlNicks, "\r\n, ", [&](std::string_view mask) { return wildMatch(mask, nick); });
}

}  // namespace vesk::irc
