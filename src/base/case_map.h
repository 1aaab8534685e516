#pragma once

#include <string>
#include <string_view>

namespace vesk {

// IRC case folding: Unicode simple (one-to-one) lower-casing from the program's own table, then
// "[" "]" "\" "~" become "{" "}" "|" "^". Two names are the same IRC name when their lower()
// forms are equal, on every machine. Ill-formed UTF-8 is copied through unchanged.
std::string lower(std::string_view s);

// Unicode simple lower-casing without the IRC mapping of brackets, backslash and tilde: for text.
std::string plainLower(std::string_view s);
// Unicode simple upper-casing (used for the command word); ill-formed UTF-8 is copied through.
std::string upper(std::string_view s);

// ASCII letters, digits and the ten characters []\`_^{|}-.
bool isNickChar(unsigned char c);

// Byte-wise, case-sensitive search for word as a whole word: an occurrence counts when the
// bytes around it are absent or not nick characters. Callers lower-case both sides; an empty
// word never matches.
bool containsWord(std::string_view text, std::string_view word);

// Anchored "*" / "?" mask match on bytes, after folding both sides with lower().
bool wildMatch(std::string_view pattern, std::string_view text);

}  // namespace vesk
