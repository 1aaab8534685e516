/*
 * Cuts chat text into pieces a message line can hold. It prefers the last blank past half the
 * budget, and otherwise cuts hard, backing off UTF-8 continuation bytes.
 */
#include "commands/split_text.h"

namespace vesk::commands {

namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::vector<std::string> splitText(std::string_view text, size_t max) {
  std::vector<std::string> pieces;
  while (text.size() > max) {
    size_t cut = text.substr(0, max).rfind(' ');
    size_t next;
    // With max 10, a blank at 7 gives a 7-byte piece; a blank at 3 is not past 5, so the cut is
    // hard.
    if (cut != std::string_view::npos && cut > max / 2) {
      next = cut;
    } else {
      cut = max;
      while (cut > 0 && isContinuation(text[cut])) --cut;
      if (cut == 0) cut = max;  // no character start at all: cut anyway rather than loop
      next = cut;
    }
    pieces.emplace_back(text.substr(0, cut));
    text.remove_prefix(next);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty()) pieces.emplace_back(text);
  return pieces;
}

}  // namespace vesk::commands
