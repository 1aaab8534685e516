#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// Length (1-4) of the well-formed UTF-8 sequence at the start of s, with its code point in cp;
// 0 when s is empty or starts with an ill-formed sequence (stray continuation byte, truncated
// sequence, overlong form, surrogate, or beyond U+10FFFF).
std::size_t decodeUtf8(std::string_view s, char32_t& cp);

// Appends the UTF-8 form of a Unicode scalar value.
void appendUtf8(std::string& out, char32_t cp);

bool isValidUtf8(std::string_view s);

// Valid UTF-8 comes back unchanged; anything else is rebuilt byte by byte as Latin-1 (each
// byte becomes the character with that code point), so the result is always valid UTF-8.
std::string toUtf8Lossless(std::string_view bytes);

}  // namespace vesk
