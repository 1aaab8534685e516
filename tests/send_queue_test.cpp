// The outgoing pace: burst, steady rate, replies first, order kept, cancel per window.
#include "irc/send_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vesk::irc;
using namespace std::chrono_literals;
using Clock = SendQueue::Clock;

namespace {

// Each step: at `at` ms, queue user lines ('u' + name) or replies ('r' + name), then take every
// line that may leave and compare with `out`.
struct Step {
  int at;
  std::vector<std::string> add;
  std::vector<std::string> out;
};

struct PaceCase {
  const char* name;
  Pace pace;
  std::vector<Step> steps;
};

// Takes until take returns nothing, so a step's out lists every line allowed at that instant, in
// the order they leave.
std::vector<std::string> drain(SendQueue& q, Clock::time_point now) {
  std::vector<std::string> got;
  while (auto o = q.take(now)) got.push_back(o->line);
  return got;
}

}  // namespace

// Each case gets a fresh queue and its own t0, and take is always given t0 plus the step's offset,
// so real elapsed time never matters. Traced: with {3, 1000ms}, three lines use the burst at 0,
// then one credit comes back per 1000ms, so u4 leaves at 1000 and u5 at 2000, while 999 and 1999
// show each boundary is exact.
TEST(SendQueue, PacesAsTheTableSays) {
  const std::vector<PaceCase> cases = {
      {"burst then one per interval",
       {3, 1000ms},
       {{0, {"u1", "u2", "u3", "u4", "u5"}, {"u1", "u2", "u3"}},
        {999, {}, {}},
        {1000, {}, {"u4"}},
        {1999, {}, {}},
        {2000, {}, {"u5"}}}},
      {"credit comes back while idle, never above the burst",
       {2, 1000ms},
       {{0, {"u1", "u2"}, {"u1", "u2"}},
        {10000, {"u3", "u4", "u5"}, {"u3", "u4"}},
        {10500, {}, {}},
        {11000, {}, {"u5"}}}},
      {"a reply leaves at once even with no credit, before waiting lines",
       {1, 1000ms},
       {{0, {"u1", "u2", "u3"}, {"u1"}},
        {10, {"rPONG"}, {"rPONG"}},
        {1000, {"rPONG2"}, {"rPONG2"}},
        {2000, {}, {"u2"}},
        {3000, {}, {"u3"}}}},
      {"a reply spends credit it finds, so user lines wait after it",
       {2, 1000ms},
       {{0, {"rNICK", "rUSER", "u1"}, {"rNICK", "rUSER"}},
        {1000, {}, {"u1"}}}},
      {"part of an interval already served counts",
       {2, 1000ms},
       {{0, {"u1", "u2"}, {"u1", "u2"}},
        {1500, {"u3", "u4"}, {"u3"}},
        {1999, {}, {}},
        {2000, {}, {"u4"}}}},
      {"a full bucket banks no time",
       {1, 1000ms},
       {{0, {"u1"}, {"u1"}},
        {1500, {"u2", "u3"}, {"u2"}},
        {2499, {}, {}},
        {2500, {}, {"u3"}}}},
      {"no interval sends everything",
       {1, 0ms},
       {{0, {"u1", "u2", "u3"}, {"u1", "u2", "u3"}}}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    SendQueue q(tc.pace);
    const auto t0 = Clock::now();
    for (const auto& s : tc.steps) {
      SCOPED_TRACE(s.at);
      for (const auto& a : s.add) {
        // The first character picks the route; the whole string, 'r' included, is the line sent,
        // and user lines go to window "*".
        if (a[0] == 'r') q.urgent(a);
        else q.push(Outgoing{a, "*", {}});
      }
      EXPECT_EQ(drain(q, t0 + std::chrono::milliseconds(s.at)), s.out);
    }
  }
}

TEST(SendQueue, NextAtSaysWhenToAskAgain) {
  // nextAt gives no time for an empty queue, now while a line could leave, else the time the next
  // credit returns.
  SendQueue q({1, 1000ms});
  const auto t0 = Clock::now();
  EXPECT_FALSE(q.nextAt(t0));
  q.push({"a", "*", {}});
  q.push({"b", "*", {}});
  EXPECT_EQ(q.nextAt(t0), t0);
  ASSERT_TRUE(q.take(t0));
  // The only credit was spent at t0, so asking at 300ms still answers t0 plus 1000ms, not 300ms
  // plus 1000ms.
  EXPECT_EQ(q.nextAt(t0 + 300ms), t0 + 1000ms);
  q.urgent("PONG :x");
  // An urgent line needs no credit, so it is due at the moment asked.
  EXPECT_EQ(q.nextAt(t0 + 300ms), t0 + 300ms);
}

TEST(SendQueue, CancelDropsOnlyThatWindowsWaitingLines) {
  SendQueue q({1, 1000ms});
  const auto t0 = Clock::now();
  // The second field is the window key, the first two characters of each line, such as "#a".
  for (const char* l : {"#a 1", "#b 1", "#a 2", "#b 2", "#a 3"}) q.push({l, std::string(l, 2), {}});
  ASSERT_EQ(q.take(t0)->line, "#a 1");  // already handed out: not the queue's any more
  EXPECT_EQ(q.waiting("#a"), 2u);
  EXPECT_EQ(q.waiting("#b"), 2u);
  // cancel returns how many lines it dropped: "#a 2" and "#a 3"; the second call finds none.
  EXPECT_EQ(q.cancel("#a"), 2u);
  EXPECT_EQ(q.cancel("#a"), 0u);
  EXPECT_EQ(q.waiting("#a"), 0u);
  // The credit back at 1000ms goes to the first line still waiting, "#b 1".
  EXPECT_EQ(drain(q, t0 + 1000ms), std::vector<std::string>{"#b 1"});
  EXPECT_EQ(drain(q, t0 + 2000ms), std::vector<std::string>{"#b 2"});
  EXPECT_TRUE(q.empty());
}

TEST(SendQueue, ResetEmptiesAndRefillsTheBurst) {
  SendQueue q({2, 1000ms});
  const auto t0 = Clock::now();
  for (int i = 0; i < 4; ++i) q.push({std::to_string(i), "*", {}});
  // Burst 2 at t0: two lines leave and two wait, with no credit left.
  drain(q, t0);
  q.reset();
  EXPECT_TRUE(q.empty());
  q.push({"x", "*", {}});
  q.push({"y", "*", {}});
  // Only 1ms has passed, yet both leave, because reset restored the full burst as well as emptying
  // the queue.
  EXPECT_EQ(drain(q, t0 + 1ms), (std::vector<std::string>{"x", "y"}));
}
