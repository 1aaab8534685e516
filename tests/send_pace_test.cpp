// Outgoing pace over a real loopback socket: long messages and pastes arrive whole, in order and
// no faster than the pace; replies overtake what waits; cancelling drops it; the page is shown
// as sent exactly what the server received.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/split_text.h"
#include "support/command_session.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// A fresh queue with this pace, once registration and the join have spent what they spend.
void pace(CommandSession& s, size_t burst, std::chrono::milliseconds interval) {
  s.h.onNet([&](irc::Conn& c) {
    c.sendQ = irc::SendQueue({burst, interval});
    return 0;
  });
}

std::string bodyOf(const std::string& line, const std::string& target) {
  const std::string head = "PRIVMSG " + target + " :";
  return line.rfind(head, 0) == 0 ? line.substr(head.size()) : std::string();
}

// Texts of our own message lines the page was shown in a window, in order.
Strings shownAsSent(ConnHarness& h, const std::string& key) {
  EXPECT_TRUE(h.events->barrier());
  Strings out;
  for (const auto& e : h.events->ofType("line"))
    if (e.value("key", "") == key && e["line"].value("self", false) && e["line"].value("kind", "") == "msg")
      out.push_back(e["line"].value("text", ""));
  return out;
}

Strings sentTo(ConnHarness& h, const std::string& target) {
  Strings out;
  for (const auto& l : h.server.received())
    if (auto b = bodyOf(l, target); !b.empty()) out.push_back(b);
  return out;
}

std::string longMessage(size_t chars) {
  std::string s;
  for (int i = 0; s.size() < chars; ++i) s += "word" + std::to_string(i) + " ";
  s.resize(chars);
  return s;
}

std::string paste(int lines) {
  std::string s;
  for (int i = 0; i < lines; ++i) s += "pasted line " + std::to_string(i) + "\n";
  return s;
}

Strings pasteLines(int lines) {
  Strings out;
  for (int i = 0; i < lines; ++i) out.push_back("pasted line " + std::to_string(i));
  return out;
}

struct BigCase {
  const char* name;
  std::string typed;
  Strings expected;  // the bodies the server must receive, in order
};

TEST(SendPace, LongMessagesAndPastesArriveWholeInOrderAtThePace) {
  const std::string msg = longMessage(5000);
  const std::vector<BigCase> cases = {
      {"a 5,000-character message", msg, commands::splitText(msg, 400 - 2)},
      {"a 400-line paste", paste(400), pasteLines(400)},
  };
  constexpr size_t kBurst = 5;
  constexpr auto kInterval = 10ms;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s;
    s.joinChannel();
    pace(s, kBurst, kInterval);
    s.h.server.clearReceived();
    s.h.events->clear();
    const auto t0 = Clock::now();
    s.h.onNet([&](irc::Conn& c) { commands::input(c, "#c", tc.typed); });

    // Arrival times of the messages as the server reads them.
    Strings got;
    std::vector<Clock::time_point> at;
    while (got.size() < tc.expected.size()) {
      auto l = s.h.server.readLine(10s);
      ASSERT_TRUE(l) << "after " << got.size() << " lines";
      if (auto b = bodyOf(*l, "#c"); !b.empty()) {
        got.push_back(b);
        at.push_back(Clock::now());
      }
    }
    EXPECT_EQ(got, tc.expected);
    if (tc.name == std::string("a 5,000-character message")) {
      // Whole: nothing lost at the cuts.
      std::string joined;
      for (const auto& p : got) joined += p;
      auto squeeze = [](std::string t) { std::erase(t, ' '); return t; };
      EXPECT_EQ(squeeze(joined), squeeze(msg));
    }
    // No faster than the pace: after the burst, one line per interval at most.
    for (size_t k = kBurst; k < at.size(); ++k)
      ASSERT_GE(at[k] - t0, (k + 1 - kBurst) * kInterval) << "line " << k;

    // The page saw each line as sent, in the server's order, and was told lines were waiting
    // until none were.
    EXPECT_EQ(shownAsSent(s.h, "#c"), tc.expected);
    const auto queued = s.h.events->ofType("queued");
    ASSERT_FALSE(queued.empty());
    EXPECT_GT(std::max_element(queued.begin(), queued.end(),
                               [](const auto& a, const auto& b) { return a["n"] < b["n"]; })->at("n"), 0);
    EXPECT_EQ(queued.back(), (nlohmann::json{{"t", "queued"}, {"cid", "c1"}, {"key", "#c"}, {"n", 0}}));
  }
}

TEST(SendPace, PongOvertakesWaitingLines) {
  CommandSession s;
  s.joinChannel();
  pace(s, 1, 50ms);
  s.h.server.clearReceived();
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "#c", paste(100)); });
  s.h.server.send("PING :overtake");
  ASSERT_TRUE(s.h.server.waitFor([](const std::string& l) { return l == "PONG :overtake"; }, 5s));
  const auto recv = s.h.server.received();
  const auto pong = std::find(recv.begin(), recv.end(), "PONG :overtake");
  const auto last = std::find(recv.begin(), recv.end(), "PRIVMSG #c :pasted line 99");
  EXPECT_LT(pong, last);
  s.h.onNet([](irc::Conn& c) { return c.cancelSends("#c"); });
}

struct CancelCase {
  const char* name;
  std::function<size_t(irc::Conn&)> cancel;
};

TEST(SendPace, CancellingDropsWhatWaitsAndNothingElse) {
  const std::vector<CancelCase> cases = {
      {"from the page", [](irc::Conn& c) { return c.cancelSends("#c"); }},
      {"typed /cancel", [](irc::Conn& c) {
         const size_t before = c.waitingSends("#c");
         commands::input(c, "#c", "/cancel");
         return before - c.waitingSends("#c");
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s;
    s.joinChannel();
    s.openQuery("bob");
    pace(s, 2, 50ms);
    s.h.server.clearReceived();
    s.h.events->clear();
    s.h.onNet([&](irc::Conn& c) {
      commands::input(c, "#c", paste(40));
      commands::input(c, "bob", "for bob, typed after the paste");
    });
    const size_t dropped = s.h.onNet([&](irc::Conn& c) { return tc.cancel(c); });
    EXPECT_GT(dropped, 0u);
    // A line typed after the cancel is sent next: whatever was dropped would have come before it.
    s.h.onNet([&](irc::Conn& c) { commands::input(c, "#c", "after the cancel"); });
    ASSERT_TRUE(s.h.server.waitFor([](const std::string& l) { return l == "PRIVMSG #c :after the cancel"; }, 10s));

    Strings expected = pasteLines(static_cast<int>(40 - dropped));
    expected.push_back("after the cancel");
    EXPECT_EQ(sentTo(s.h, "#c"), expected);
    EXPECT_EQ(shownAsSent(s.h, "#c"), expected);
    // Another window's line was not dropped.
    EXPECT_TRUE(s.h.sentLine("PRIVMSG bob :for bob, typed after the paste", 10s));
    EXPECT_EQ(shownAsSent(s.h, "bob"), Strings{"for bob, typed after the paste"});
    EXPECT_EQ(s.h.events->ofType("queued").back()["n"], 0);
  }
}

// Messages, notices and actions to a target, as typed, are shown only once they leave.
TEST(SendPace, TypedLinesAreShownWhenTheyLeave) {
  CommandSession s;
  s.joinChannel();
  pace(s, 1, 1h);
  s.h.server.clearReceived();
  s.h.events->clear();
  s.h.onNet([&](irc::Conn& c) {
    commands::input(c, "#c", "first");
    commands::input(c, "#c", "/me waits");
    commands::input(c, "#c", "/notice #c waits too");
  });
  ASSERT_TRUE(s.h.sentLine("PRIVMSG #c :first"));
  EXPECT_EQ(s.h.onNet([](irc::Conn& c) { return c.waitingSends("#c"); }), 2u);
  const auto shown = s.texts("#c");
  EXPECT_EQ(shown.back(), "first");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), "waits"), 0);
  EXPECT_EQ(s.h.events->ofType("queued").back(),
            (nlohmann::json{{"t", "queued"}, {"cid", "c1"}, {"key", "#c"}, {"n", 2}}));
  // A page that loads now learns the count from the connection's record.
  EXPECT_EQ(s.h.onNet([](irc::Conn& c) { return c.infoFull()["queued"]; }), (nlohmann::json{{"#c", 2}}));
  EXPECT_EQ(s.h.onNet([](irc::Conn& c) { return c.cancelSends("#c"); }), 2u);
  EXPECT_EQ(s.h.onNet([](irc::Conn& c) { return c.infoFull()["queued"]; }), nlohmann::json::object());
}

}  // namespace
}  // namespace vesk::test
