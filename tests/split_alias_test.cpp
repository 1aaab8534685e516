// The message splitter and alias text: pure functions, no connection.
#include <gtest/gtest.h>

#include "commands/alias.h"
#include "commands/split_text.h"

namespace vesk::test {
namespace {

using commands::AliasVars;
using Strings = std::vector<std::string>;

std::vector<size_t> sizes(const Strings& pieces) {
  std::vector<size_t> out;
  for (const auto& p : pieces) out.push_back(p.size());
  return out;
}

TEST(SplitText, Budgets) {
  EXPECT_EQ(sizes(commands::splitText(std::string(1000, 'x'), 398)), (std::vector<size_t>{398, 398, 204}));
  EXPECT_EQ(commands::splitText("", 10), Strings{});
  EXPECT_EQ(commands::splitText("short", 10), Strings{"short"});
  EXPECT_EQ(commands::splitText("exactly10!", 10), Strings{"exactly10!"});
  // A blank past the middle is the cut; the next piece starts after the blanks.
  EXPECT_EQ(commands::splitText("aaaaaaa bbbb", 10), (Strings{"aaaaaaa", "bbbb"}));
  EXPECT_EQ(commands::splitText("aaaa  aa   bbbb", 10), (Strings{"aaaa  aa ", "bbbb"}));
  // A blank before the middle is not: cut hard.
  EXPECT_EQ(commands::splitText("aa bbbbbbbbbbbb", 10), (Strings{"aa bbbbbbb", "bbbbb"}));
  // The blank exactly at the middle is not past it.
  EXPECT_EQ(commands::splitText("aaaaa bbbbbbbbb", 10), (Strings{"aaaaa bbbb", "bbbbb"}));
}

TEST(SplitText, NeverSplitsACharacter) {
  // "é" is two bytes; at a budget of 10 the fifth one would straddle the cut.
  const std::string text = "aaaaaaaaa\xc3\xa9zz";
  EXPECT_EQ(commands::splitText(text, 10), (Strings{"aaaaaaaaa", "\xc3\xa9zz"}));
  const std::string emoji = "\xf0\x9f\x98\x80\xf0\x9f\x98\x80";  // two four-byte characters
  EXPECT_EQ(commands::splitText(emoji, 6), (Strings{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}));
  for (const auto& piece : commands::splitText(std::string(50, 'a') + std::string(30, '\xe2') , 7))
    EXPECT_FALSE(piece.empty());
}

TEST(Alias, FindsTheFirstLineOfAName) {
  const std::string text =
      "; a comment\n# another\n\n  hi = /me says hi to $1-\n/J /join #$1\nj = /join #second\n"
      "wb=/msg $chan Welcome back $1!\nbare\nweird name = x\n";
  EXPECT_EQ(commands::findAlias(text, "hi"), "/me says hi to $1-");
  EXPECT_EQ(commands::findAlias(text, "j"), "/join #$1");
  EXPECT_EQ(commands::findAlias(text, "wb"), "/msg $chan Welcome back $1!");
  EXPECT_EQ(commands::findAlias(text, "bare"), "");
  // "=" after a name with a blank is part of a "name body" line.
  EXPECT_EQ(commands::findAlias(text, "weird"), "name = x");
  EXPECT_EQ(commands::findAlias(text, "a"), std::nullopt);
  EXPECT_EQ(commands::findAlias(text, ";"), std::nullopt);
  EXPECT_EQ(commands::aliasLines(text),
            (Strings{"; a comment", "# another", "hi = /me says hi to $1-", "J /join #$1", "j = /join #second",
                     "wb=/msg $chan Welcome back $1!", "bare", "weird name = x"}));
}

TEST(Alias, Variables) {
  AliasVars v;
  v.words = {"a", "b|c", "$me"};
  v.chan = "#x|y";
  v.me = "vesk";
  v.network = "Fernwick";
  v.server = "irc.example";
  v.time = "21:07:05";
  v.date = "14/12/2026";
  struct Case {
    std::string body;
    Strings pieces;
  };
  const Case cases[] = {
      {"/echo $1 | /echo $2-", {"/echo a", "/echo b|c $me"}},
      {"$0 $4 $9- $2", {"b|c"}},
      {"$3", {"$me"}},  // a value is never scanned again
      {"$chan $channel", {"#x|y #x|ynel"}},
      {"$me@$network on $server at $time $date", {"vesk@Fernwick on irc.example at 21:07:05 14/12/2026"}},
      {"$foo $ $Me $99999999999999999999", {"$foo $ $Me"}},
      {" | | /a ||/b ", {"/a", "/b"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body);
    EXPECT_EQ(commands::expandAlias(tc.body, v), tc.pieces);
  }
}

}  // namespace
}  // namespace vesk::test
