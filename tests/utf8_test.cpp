/*
 * Tests the UTF-8 helpers with case tables. toUtf8Lossless must return valid UTF-8 unchanged; if
 * any sequence is invalid, it rebuilds the whole input, byte by byte, as Latin-1 characters.
 * decodeUtf8 reads one sequence and returns its length, or 0 when it rejects the sequence.
 * appendUtf8 must round-trip through decodeUtf8.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace vesk::irc {
namespace {

struct LosslessCase {
  const char* name;
  std::string in;
  std::string want;
};

// The "valid and invalid mixed" case shows there is no partial repair: the already valid pair is
// re-encoded as two characters alongside the stray byte.
TEST(ToUtf8Lossless, KeepsValidTextAndRebuildsTheRestAsLatin1) {
  const LosslessCase cases[] = {
      {"empty", "", ""},
      {"ascii", "PRIVMSG #c :hello", "PRIVMSG #c :hello"},
      {"valid multibyte", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"largest scalar", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"last before surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"lone E9", "caf\xE9 ", "caf\xC3\xA9 "},
      {"valid and invalid mixed: whole line rebuilt", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
      {"invalid after eight ASCII bytes", "abcdefghijklmnop\xFF", "abcdefghijklmnop\xC3\xBF"},
      {"truncated sequence", "x\xE2\x82", "x\xC3\xA2\xC2\x82"},
      {"truncated four-byte", "\xF0\x9F\x98", "\xC3\xB0\xC2\x9F\xC2\x98"},
      {"stray continuation", "\x80", "\xC2\x80"},
      {"overlong two-byte slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"overlong C1", "\xC1\xBF", "\xC3\x81\xC2\xBF"},
      {"overlong three-byte", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},
      {"overlong four-byte", "\xF0\x82\x82\xAC", "\xC3\xB0\xC2\x82\xC2\x82\xC2\xAC"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"FF byte", "\xFF", "\xC3\xBF"},
  };
  for (const auto& c : cases) {
    const std::string got = toUtf8Lossless(c.in);
    EXPECT_EQ(got, c.want) << c.name;
    // Whatever the input, the output must itself pass the validator.
    EXPECT_TRUE(isValidUtf8(got)) << c.name;
    // Ties the two functions together: input comes back unchanged exactly when isValidUtf8 accepts
    // it, so every rejected input is altered.
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.want) << c.name;
  }
}

// A length of 0 marks rejection: empty, truncated, bad continuation, overlong, surrogate, or a
// lead byte above the four-byte range.
TEST(DecodeUtf8, ReadsOneSequence) {
  struct Case {
    std::string in;
    std::size_t len;
    char32_t cp;
  };
  const Case cases[] = {
      {"A", 1, U'A'},
      {"\xC3\xA9x", 2, U'\u00E9'},
      {"\xE2\x82\xAC", 3, U'\u20AC'},
      {"\xF0\x9F\x98\x80", 4, U'\U0001F600'},
      {"\xEF\xBF\xBF", 3, U'\uFFFF'},
      {"", 0, 0},
      {"\xC3", 0, 0},
      {"\xC3\x41", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},  // overlong
      {"\xED\xBF\xBF", 0, 0},  // surrogate
      {"\xF5\x80\x80\x80", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(c.in, cp);
    EXPECT_EQ(len, c.len) << c.in;
    // The code point is compared only on success; on failure the test makes no claim about it.
    if (len != 0) {
      EXPECT_EQ(cp, c.cp) << c.in;
    }
  }
}

TEST(AppendUtf8, RoundTripsThroughDecode) {
  // These are the edges of each encoded length (1 to 2 bytes, 2 to 3, 3 to 4) plus the largest
  // scalar.
  for (const char32_t cp : {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF',
                            U'\U00010000', U'\U0010FFFF'}) {
    std::string s;
    appendUtf8(s, cp);
    char32_t back = 0;
    // Decode must consume exactly the bytes appendUtf8 wrote, no more and no fewer.
    EXPECT_EQ(decodeUtf8(s, back), s.size()) << static_cast<unsigned>(cp);
    EXPECT_EQ(back, cp);
  }
}

}  // namespace
}  // namespace vesk::irc
