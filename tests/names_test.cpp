#include "base/case_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace vesk::irc {
namespace {

struct MapCase {
  const char* in;
  const char* want;
};

TEST(Lower, FoldsCaseAndRfc1459Brackets) {
  const MapCase cases[] = {
      {"Nick[Away]~", "nick{away}^"},
      {"a\\b", "a|b"},
      {"", ""},
      {"#Chan-Name_1`^{|}", "#chan-name_1`^{|}"},
      {"ÉCOLE", "école"},
      {"Straße[ÜBER]", "straße{über}"},
      {"ΣΟΦΙΑ", "σοφια"},
      {"ЖУК~", "жук^"},
      {"\u212A", "k"},                    // Kelvin sign folds to ASCII k
      {"ÀÉÎÕÜÝÞ", "àéîõüýþ"},              // Latin-1
      {"ĀāĿŀŽ", "āāŀŀž"},                  // pairs in alternating order
      {"ΟΔΟΣ", "οδοσ"},                    // simple mapping: no final-sigma rule
      {"οδος", "οδος"},                    // final sigma is already lower case
      {"\u1F88\u0386", "\u1F80\u03AC"},    // titlecase with iota subscript; tonos
      {"ЁЛКА Ѣ", "ёлка ѣ"},                // Cyrillic, basic and historic
      {"ＡＢＣ［］", "ａｂｃ［］"},          // fullwidth Latin; fullwidth brackets are not IRC's
      {"İSTANBUL", "istanbul"},            // U+0130 lowers to plain i, one to one
      {"\u0131\u01C5", "\u0131\u01C6"},    // dotless i has no lower case; titlecase digraph
      {"\U00010400", "\U00010428"},        // four-byte sequence (Deseret)
      {"\u10A0", "\u2D00"},                // Georgian
      {"日本語ß", "日本語ß"},               // no mapping
      {"[Ω]\\~", "{ω}|^"},                // the IRC specials around a folded letter
      {"AB\xE9" "CD", "ab\xE9" "cd"},     // ill-formed bytes pass through
      {"X\xC3", "x\xC3"},                 // truncated sequence at the end
      {"\xED\xA0\x80Z", "\xED\xA0\x80z"},  // encoded surrogate stays as bytes
  };
  for (const auto& c : cases) EXPECT_EQ(lower(c.in), c.want) << c.in;
}

TEST(Upper, FoldsCaseWithoutBracketMapping) {
  const MapCase cases[] = {
      {"privmsg", "PRIVMSG"},
      {"001", "001"},
      {"[a]{b}~", "[A]{B}~"},
      {"café", "CAFÉ"},
      {"ÿıſ", "ŸIS"},                       // these upper-case into ASCII or out of Latin-1
      {"οδος σ", "ΟΔΟΣ Σ"},                 // both sigmas
      {"ß\uFB00", "ß\uFB00"},               // no one-character upper case: unchanged
      {"\u1F80\u01C6", "\u1F88\u01C4"},
      {"ａ\U00010428", "Ａ\U00010400"},
      {"a\xFF" "b", "A\xFF" "B"},
  };
  for (const auto& c : cases) EXPECT_EQ(upper(c.in), c.want) << c.in;
}

TEST(CaseMapping, EveryScalarMapsToOneValidScalar) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string in;
    appendUtf8(in, cp);
    for (const std::string& out : {lower(in), upper(in)}) {
      char32_t got = 0;
      ASSERT_TRUE(decodeUtf8(out, got) == out.size() && !out.empty()) << "U+" << std::hex << static_cast<std::uint32_t>(cp);
    }
  }
}

TEST(IsNickChar, LettersDigitsAndTenSpecials) {
  constexpr std::string_view specials = "[]\\`_^{|}-";
  for (int b = 0; b < 256; ++b) {
    const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    const bool want = alnum || specials.find(static_cast<char>(b)) != std::string_view::npos;
    EXPECT_EQ(isNickChar(static_cast<unsigned char>(b)), want) << "byte " << b;
  }
}

struct WordCase {
  const char* text;
  const char* word;
  bool want;
};

TEST(ContainsWord, NeedsNonNickNeighbours) {
  const WordCase cases[] = {
      {"bob: hi", "bob", true},
      {"hello bob_2", "bob", false},
      {"bob", "bob", true},
      {"hi bob", "bob", true},
      {"hi, bob!", "bob", true},
      {"bobby", "bob", false},
      {"xbob", "bob", false},
      {"bob-", "bob", false},
      {"[bob]", "bob", false},          // brackets are nick characters
      {"bobby bob", "bob", true},       // a later occurrence counts
      {"xa.a.a", "a.a", true},          // overlapping occurrence found after a failed one
      {"caf\xC3\xA9 bob\xC3\xA9", "bob", true},  // non-ASCII bytes are not nick characters
      {"Bob", "bob", false},            // case-sensitive: callers fold first
      {"", "bob", false},
      {"bob", "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(containsWord(c.text, c.word), c.want) << '"' << c.text << "\" / \"" << c.word << '"';
}

struct WildCase {
  const char* pattern;
  const char* text;
  bool want;
};

TEST(WildMatch, AnchoredStarAndQuestionMark) {
  const WildCase cases[] = {
      {"*!*@*host*", "Bob!b@MyHOST1", true},
      {"a?c", "ac", false},
      {"a?c", "abc", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"?", "", false},
      {"*?", "", false},
      {"**", "x", true},
      {"a*", "ba", false},
      {"*a", "ba", true},
      {"*ab*cd", "xxabyyabzzcd", true},  // needs backtracking of both stars
      {"*ab*cd", "xxabyyabzzc", false},
      {"a*b*c", "abbbcbc", true},
      {"*x", "abc", false},
      {"nick", "nick2", false},
      {"*.Example.com", "irc.EXAMPLE.COM", true},
      {"nick[a]", "NICK{A}", true},  // both sides folded with the IRC mapping
      {"ÉCOLE*", "école!u@h", true},
      {"a*c", "a\xE9" "c", true},    // works on bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildMatch(c.pattern, c.text), c.want) << c.pattern << " vs " << c.text;
}

}  // namespace
}  // namespace vesk::irc
