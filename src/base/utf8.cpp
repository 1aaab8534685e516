/*
 * Decodes, checks and encodes UTF-8 by hand, with no state shared between calls. decodeUtf8 reads
 * one sequence and applies strict bounds to its second byte. isValidUtf8 walks a string, skipping
 * ASCII eight bytes at a time and handing each non-ASCII sequence to decodeUtf8. toUtf8Lossless
 * uses isValidUtf8 to choose between returning the bytes as they are and re-encoding every byte
 * through appendUtf8.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace vesk {

namespace {

// Continuation bytes have the bit pattern 10xxxxxx.
bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::size_t decodeUtf8(std::string_view s, char32_t& cp) {
  if (s.empty()) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  const unsigned char c = p[0];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // Lead bytes C0, C1 and F5..FF never start a well-formed sequence; the tight bounds on the
  // second byte after E0, ED, F0 and F4 rule out overlong forms, surrogates and > U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    if (n < 2 || !isCont(p[1])) return 0;
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
    cp = (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3) return 0;
    // After E0 a second byte below A0 would encode less than U+0800 (an overlong form), and after
    // ED one above 9F would land in the surrogates D800..DFFF.
    const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
    // Since lo is at least 0x80 and hi at most 0xBF, this range test also proves p[1] is a
    // continuation byte.
    if (p[1] < lo || p[1] > hi || !isCont(p[2])) return 0;
    cp = (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4) return 0;
    // After F0 the second byte must be at least 90 (U+10000 and up), and after F4 at most 8F (no
    // more than U+10FFFF).
    const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
    if (p[1] < lo || p[1] > hi || !isCont(p[2]) || !isCont(p[3])) return 0;
    cp = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
         (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    return 4;
  }
  // Reached for C0, C1, F5..FF and for a stray continuation byte 80..BF.
  return 0;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Example: U+00E9 becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    // Every received line passes through here and most are ASCII: test eight bytes at a time.
    if (n - i >= 8) {
      std::uint64_t word;
      // memcpy reads the eight bytes without needing an aligned address.
      std::memcpy(&word, s.data() + i, 8);
      // A set high bit in any byte drops to the byte-wise path for at least one byte before
      // another word is tried.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = decodeUtf8(s.substr(i), cp);
    // A single ill-formed sequence makes the whole string invalid.
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string toUtf8Lossless(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  // Every byte maps to a code point below 0x100, which needs at most two UTF-8 bytes, so twice the
  // input size is enough.
  out.reserve(bytes.size() * 2);
  // Going through unsigned char makes byte 0xE9 become U+00E9 rather than a negative value.
  for (const char ch : bytes) appendUtf8(out, static_cast<unsigned char>(ch));
  return out;
}

}  // namespace vesk
