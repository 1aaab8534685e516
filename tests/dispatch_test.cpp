// The dispatcher's table: one row per command, and lines too short for their row.
#include <gtest/gtest.h>

#include <stdexcept>

#include "irc/handlers.h"
#include "support/command_session.h"

namespace vesk::test {
namespace {

void first(irc::Conn&, const irc::Msg&) {}
void second(irc::Conn&, const irc::Msg&) {}

TEST(Dispatch, ACommandHasOneRow) {
  irc::HandlerTable t;
  t.add("FOO", first, 2, true);
  t.add("BAR", second);
  EXPECT_THROW(t.add("FOO", second), std::logic_error);
  // The first row stays as it was.
  const irc::HandlerRow* row = t.find("FOO");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->fn, &first);
  EXPECT_EQ(row->minParams, 2u);
  EXPECT_TRUE(row->needNick);
  EXPECT_EQ(t.find("foo"), nullptr);
  // The process's own table has no command twice.
  EXPECT_NO_THROW(irc::checkHandlers());
}

// What a line may change: the own nick, windows, membership and members.
std::string stateOf(irc::Conn& c) {
  std::string s = c.Nick + (c.registered ? " registered" : "") + (c.away ? " away" : "");
  for (const auto& [key, w] : c.wins) {
    s += " | " + key + "=" + w.Name + (w.Joined ? " joined" : "") + " topic=" + w.Topic + " modes=" + w.Modes + ":";
    for (const auto& [k, u] : w.users) s += " " + u.Prefix + u.Nick + "!" + u.Host;
  }
  for (const auto& k : c.closingWin) s += " closing " + k;
  return s;
}

TEST(Dispatch, LinesTooShortForTheirHandlerAreShownRaw) {
  struct Case {
    std::string line;
    std::string raw;  // the status line shown instead
  };
  const Case cases[] = {
      {":bob!b@host JOIN", "JOIN"},
      {":me!m@h JOIN", "JOIN"},
      {":!@ JOIN #x", "JOIN #x"},
      {"NICK newnick", "NICK newnick"},
      {":!@ NICK newnick", "NICK newnick"},
      {":me!m@h PART", "PART"},
      {":!u@h PART #c :bye", "PART #c bye"},
      {":!u@h QUIT :gone", "QUIT gone"},
      {":irc.test KICK #c", "KICK #c"},
      {":bob!b@host MODE #c", "MODE #c"},
      {":irc.test CAP *", "CAP *"},
      {":irc.test 005 me", "005 me"},
      {":irc.test PONG", "PONG"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    CommandSession s;
    s.joinChannel();
    const std::string before = s.onNet(stateOf);
    EXPECT_EQ(s.brief({tc.line}), std::vector<std::string>{"line * raw: " + tc.raw});
    EXPECT_EQ(s.onNet(stateOf), before);
  }
}

}  // namespace
}  // namespace vesk::test
