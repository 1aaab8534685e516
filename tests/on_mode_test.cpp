// MODE from the server: member prefixes, mode lines, user modes and the delayed mode refresh.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/command_session.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The refresh waits one second; allow for a slow machine.
constexpr auto kRefreshWait = 1500ms;

size_t countSent(ConnHarness& h, const std::string& line) {
  auto all = h.server.received();
  return static_cast<size_t>(std::count(all.begin(), all.end(), line));
}

// Changes of member prefixes and list modes never ask the server for the channel's modes.
TEST(Mode, PrefixAndListModesShowALineWithoutRefresh) {
  struct Case {
    std::string mode;
    Strings events;
  };
  const Case cases[] = {
      {":op!o@h MODE #c +o bob", {"users #c @bob,carol", "line #c mode <op>: op sets mode: +o bob"}},
      {":op!o@h MODE #c +v bob", {"users #c @+bob,carol", "line #c mode <op>: op sets mode: +v bob"}},
      {":op!o@h MODE #c -o+v bob carol",
       {"users #c +bob,+carol", "line #c mode <op>: op sets mode: -o+v bob carol"}},
      {":op!o@h MODE #c +b *!*@spam", {"users #c +bob,+carol", "line #c mode <op>: op sets mode: +b *!*@spam"}},
      {":me!m@h MODE #c -b *!*@spam", {"users #c +bob,+carol", "line #c mode <me> self: me sets mode: -b *!*@spam"}},
      {":op!o@h MODE #c +o nobody", {"users #c +bob,+carol", "line #c mode <op>: op sets mode: +o nobody"}},
      // Another channel, and one we have no window for.
      {":op!o@h MODE #elsewhere +m", {}},
  };
  CommandSession s;
  s.joinChannel();
  s.h.server.clearReceived();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.mode);
    EXPECT_EQ(s.brief({tc.mode}), tc.events);
  }
  EXPECT_FALSE(s.h.sent([](const std::string& l) { return l.rfind("MODE ", 0) == 0; }, kRefreshWait));
  EXPECT_FALSE(s.onNet([](irc::Conn& c) { return c.findWin("#c")->modeQueued; }));
}

// 100,000-letter ISUPPORT lists and a 500,000-letter MODE line cost the network thread little:
// the PING behind them is answered (feed waits for its PONG within five seconds), and the
// prefixes still follow the server's real lists.
TEST(Mode, HostileLengthsStayCheap) {
  CommandSession s;
  s.joinChannel();
  s.step({":irc.test 005 me CHANMODES=" + std::string(100000, 'x') + ",k,l,imnt PREFIX=(" +
          std::string(100000, 'q') + ")@ :are supported"});
  std::string letters;
  for (int i = 0; i < 500000; ++i) letters += (i % 2) ? 'x' : 'q';
  s.step({":op!o@h MODE #c +" + letters + " bob", ":irc.test 005 me PREFIX=(ov)@+ CHANMODES=b,k,l,imnt :ok",
          ":op!o@h MODE #c +o bob"});
  EXPECT_EQ(s.brief({":op!o@h MODE #c +v carol"}),
            (Strings{"users #c @bob,+carol", "line #c mode <op>: op sets mode: +v carol"}));
}

TEST(Mode, Sources) {
  struct Case {
    std::string mode;
    Strings events;
  };
  const Case cases[] = {
      {":irc.test MODE #c +o bob", {"users #c @bob,carol", "line #c mode <irc.test>: irc.test sets mode: +o bob"}},
      {"MODE #c -o bob", {"users #c bob,carol", "line #c mode:  sets mode: -o bob"}},
      {":ME!m@h MODE #c +v bob", {"users #c +bob,carol", "line #c mode <ME> self: ME sets mode: +v bob"}},
      // User modes go to status without a nick.
      {":me MODE me :+iw", {"line * mode: me sets mode: +iw"}},
      {":irc.test MODE me -x", {"line * mode: irc.test sets mode: -x"}},
  };
  CommandSession s;
  s.joinChannel();
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.mode);
    EXPECT_EQ(s.brief({tc.mode}), tc.events);
  }
}

TEST(Mode, OtherModesRefreshOnceAfterASecond) {
  CommandSession s;
  s.joinChannel();
  s.h.server.clearReceived();
  EXPECT_EQ(s.brief({":op!o@h MODE #c +m"}), (Strings{"users #c bob,carol", "line #c mode <op>: op sets mode: +m"}));
  s.step({":op!o@h MODE #c +l 10", ":op!o@h MODE #c +k key"});
  EXPECT_EQ(countSent(s.h, "MODE #c"), 0u);  // not at once
  EXPECT_TRUE(s.onNet([](irc::Conn& c) { return c.findWin("#c")->modeQueued; }));
  EXPECT_TRUE(s.h.sentLine("MODE #c", kRefreshWait));
  s.h.server.drain(kRefreshWait);
  EXPECT_EQ(countSent(s.h, "MODE #c"), 1u);
  EXPECT_FALSE(s.onNet([](irc::Conn& c) { return c.findWin("#c")->modeQueued; }));
  // A later change is a new burst.
  s.step({":op!o@h MODE #c -m"});
  s.h.server.drain(kRefreshWait);
  EXPECT_EQ(countSent(s.h, "MODE #c"), 2u);
}

TEST(Mode, RefreshSkipsChannelsLeftMeanwhile) {
  CommandSession s;
  s.joinChannel();
  s.h.server.clearReceived();
  s.step({":op!o@h MODE #c +m", ":me!m@h PART #c"});
  s.h.server.drain(kRefreshWait);
  EXPECT_EQ(countSent(s.h, "MODE #c"), 0u);
  EXPECT_FALSE(s.onNet([](irc::Conn& c) { return c.findWin("#c")->modeQueued; }));
}

TEST(Mode, RefreshSkipsAnEarlierConnection) {
  // A refresh delay long enough that the reconnect surely happens while it is pending.
  irc::Timings t = harnessTimings();
  t.modeRefresh = 3s;
  CommandSession s(nullptr, t);
  s.joinChannel();
  s.step({":op!o@h MODE #c +m"});
  s.h.conn->Disconnect("");
  s.h.registerAs("me");
  s.step({":me!m@h JOIN #c"});
  // The rejoined window starts without a refresh of its own; the old one must stay silent.
  EXPECT_FALSE(s.onNet([](irc::Conn& c) { return c.findWin("#c")->modeQueued; }));
  s.h.server.clearReceived();
  s.h.server.drain(t.modeRefresh + 500ms);
  EXPECT_EQ(countSent(s.h, "MODE #c"), 0u);
}

}  // namespace
}  // namespace vesk::test
