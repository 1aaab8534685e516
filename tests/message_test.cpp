/*
 * Table-driven tests of parseMsg: each case pairs a raw line with the whole expected Msg (tags,
 * prefix, its nick, user and host parts, command and parameters) and compares them with one
 * EXPECT_EQ. PrintTo gives gtest a readable dump of a Msg, so a failure shows every field. A last
 * test covers the Arg and Last accessors on short parameter lists.
 */
#include "irc/message.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vesk::irc {

// Readable failure output for whole-record comparisons.
void PrintTo(const Msg& m, std::ostream* os) {
  *os << "{Tags=";
  // Absent tags print as "none" and present ones as a brace list, even when empty, so the two
  // cases stay apart.
  if (m.Tags) {
    *os << "{";
    for (const auto& [k, v] : *m.Tags) *os << '"' << k << "\"=\"" << v << "\" ";
    *os << "}";
  } else {
    *os << "none";
  }
  *os << " Prefix=\"" << m.Prefix << "\" Nick=\"" << m.Nick << "\" User=\"" << m.User
      << "\" Host=\"" << m.Host << "\" Cmd=\"" << m.Cmd << "\" Params=[";
  for (const auto& p : m.Params) *os << '"' << p << "\" ";
  *os << "]}";
}

namespace {

using Tags = std::map<std::string, std::string>;

struct ParseCase {
  const char* name;
  const char* line;
  Msg want;
};

class ParseMsgTest : public ::testing::TestWithParam<ParseCase> {};

// The raw line is added to the failure message.
TEST_P(ParseMsgTest, Parses) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(parseMsg(c.line), c.want) << c.line;
}

// Points worth noting: "@a=b" alone gives an all-default record while "@a=b " keeps its tags; a
// repeated tag keeps its last value, a bare tag is empty and escapes stay raw; ":host" alone
// leaves Nick empty but followed by spaces fills it; after '@' a '!' or a second '@' belongs to
// the host; commands are upper-cased, non-ASCII letters too.
const ParseCase kParseCases[] = {
    {"TagsAndFullPrefix", "@time=x;+typing=active :n!u@h TAGMSG #c",
     {Tags{{"time", "x"}, {"+typing", "active"}}, "n!u@h", "n", "u", "h", "TAGMSG", {"#c"}}},
    {"TagsOnly", "@a=b", {}},
    {"TagsWithoutPrefix", "@a=b PING x", {Tags{{"a", "b"}}, "", "", "", "", "PING", {"x"}}},
    {"TagsThenNothing", "@a=b ", {Tags{{"a", "b"}}, "", "", "", "", "", {}}},
    {"TagValuesRawRepeatsAndBare", "@a=1;b;a=2;c=x\\sy\\:z;d=k=v :s PONG",
     {Tags{{"a", "2"}, {"b", ""}, {"c", "x\\sy\\:z"}, {"d", "k=v"}}, "s", "s", "", "", "PONG", {}}},
    {"SpacesAfterTagsAndPrefix", "@a=b   :n!u@h   PRIVMSG   #c :hi",
     {Tags{{"a", "b"}}, "n!u@h", "n", "u", "h", "PRIVMSG", {"#c", "hi"}}},
    {"PrefixOnly", ":irc.example.net", {std::nullopt, "irc.example.net", "", "", "", "", {}}},
    {"PrefixThenSpaces", ":irc.example.net   ",
     {std::nullopt, "irc.example.net", "irc.example.net", "", "", "", {}}},
    {"ServerNameIsNick", ":irc.example.net 001 me :Welcome to the net",
     {std::nullopt, "irc.example.net", "irc.example.net", "", "", "001", {"me", "Welcome to the net"}}},
    {"NickAtHost", ":n@h NOTICE x", {std::nullopt, "n@h", "n", "", "h", "NOTICE", {"x"}}},
    {"NickBangUser", ":n!u JOIN #c", {std::nullopt, "n!u", "n", "u", "", "JOIN", {"#c"}}},
    {"BangAfterAtBelongsToHost", ":n@h!x MODE #c", {std::nullopt, "n@h!x", "n", "", "h!x", "MODE", {"#c"}}},
    {"SecondAtBelongsToHost", ":n!u@h@k QUIT", {std::nullopt, "n!u@h@k", "n", "u", "h@k", "QUIT", {}}},
    {"PingEmptyTrailing", "PING :", {std::nullopt, "", "", "", "", "PING", {""}}},
    {"LowerCaseCommandAndSpaceRuns", "privmsg   #c    hello  :hi  there ",
     {std::nullopt, "", "", "", "", "PRIVMSG", {"#c", "hello", "hi  there "}}},
    {"TrailingSpacesNoTrailingParam", "KICK #c bob   ",
     {std::nullopt, "", "", "", "", "KICK", {"#c", "bob"}}},
    {"LeadingSpaces", "  PING x", {std::nullopt, "", "", "", "", "PING", {"x"}}},
    {"TrailingKeepsColonsAndSpaces", ":s 332 me #c :topic: a  b :c",
     {std::nullopt, "s", "s", "", "", "332", {"me", "#c", "topic: a  b :c"}}},
    {"MiddleParamMayContainColon", "MODE #c +k a:b", {std::nullopt, "", "", "", "", "MODE", {"#c", "+k", "a:b"}}},
    {"UnicodeCommandUpperCased", "café x", {std::nullopt, "", "", "", "", "CAFÉ", {"x"}}},
    {"CommandOnly", "quit", {std::nullopt, "", "", "", "", "QUIT", {}}},
};

// Each case's name becomes its test name, so names must be unique and valid in test names.
INSTANTIATE_TEST_SUITE_P(Lines, ParseMsgTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Arg past the end and Last on a message without parameters both give "".
TEST(MsgAccessors, ArgAndLastFallBackToEmpty) {
  const Msg kick = parseMsg(":op!o@h KICK #c bob");
  EXPECT_EQ(kick.Arg(0), "#c");
  EXPECT_EQ(kick.Arg(1), "bob");
  EXPECT_EQ(kick.Arg(2), "");
  EXPECT_EQ(kick.Last(), "bob");  // no trailing parameter: the last middle one

  const Msg none = parseMsg(":srv QUIT");
  EXPECT_EQ(none.Arg(0), "");
  EXPECT_EQ(none.Last(), "");
}

}  // namespace
}  // namespace vesk::irc
