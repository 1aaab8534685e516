#include "events/hub.h"

#include <gtest/gtest.h>

#include <thread>

namespace vesk::events {
namespace {

using namespace std::chrono_literals;

std::string popNow(const ClientPtr& q) {
  auto ev = q->tryPop();
  return ev ? **ev : std::string();
}

TEST(Hub, FansOutOneSerializationToEveryPage) {
  Hub hub;
  auto a = hub.add();
  auto b = hub.add();
  hub.emit({{"t", "clear"}, {"cid", "c1"}, {"key", "#a"}});
  auto ea = a->tryPop();
  auto eb = b->tryPop();
  ASSERT_TRUE(ea && eb);
  EXPECT_EQ(ea->get(), eb->get());  // the same bytes, serialized once
  EXPECT_EQ(**ea, R"({"cid":"c1","key":"#a","t":"clear"})");
}

TEST(Hub, SlowPageIsDroppedWithoutTouchingTheOther) {
  Hub hub;
  auto slow = hub.add();
  auto fast = hub.add();
  for (size_t i = 0; i < ClientQueue::kCapacity; ++i) {
    hub.emit({{"t", "n"}, {"i", i}});
    ASSERT_FALSE(popNow(fast).empty());
  }
  EXPECT_FALSE(slow->closed());
  hub.emit({{"t", "n"}, {"i", -1}});
  EXPECT_TRUE(slow->closed());
  EXPECT_EQ(popNow(fast), R"({"i":-1,"t":"n"})");
  EXPECT_EQ(hub.clientCount(), 1u);
  // The dropped page still receives what was queued before it was dropped, then the end.
  EXPECT_EQ(popNow(slow), R"({"i":0,"t":"n"})");
  hub.emit({{"t", "n"}});
  EXPECT_FALSE(popNow(fast).empty());
}

TEST(Hub, IdleTimeCountsOnlyAfterTheLastPageLeft) {
  Hub hub;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(hub.idleFor(), Hub::Clock::duration::zero());  // never had a page
  auto a = hub.add();
  auto b = hub.add();
  hub.remove(a);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(hub.idleFor(), Hub::Clock::duration::zero());  // one page still open
  hub.remove(b);
  std::this_thread::sleep_for(30ms);
  EXPECT_GE(hub.idleFor(), 25ms);
  auto c = hub.add();
  EXPECT_EQ(hub.idleFor(), Hub::Clock::duration::zero());
}

TEST(Hub, InvalidUtf8IsReplacedNotDropped) {
  Hub hub;
  auto q = hub.add();
  hub.emit({{"t", "line"}, {"text", std::string("caf\xe9 ok")}});
  EXPECT_EQ(popNow(q), "{\"t\":\"line\",\"text\":\"caf\xef\xbf\xbd ok\"}");
}

TEST(Hub, WaitingReaderWakesOnEmitAndOnClose) {
  Hub hub;
  auto q = hub.add();
  std::thread t([&] {
    std::this_thread::sleep_for(30ms);
    hub.emit({{"t", "x"}});
    std::this_thread::sleep_for(30ms);
    hub.remove(q);
  });
  auto first = q->popUntil(std::chrono::steady_clock::now() + 5s);
  ASSERT_TRUE(first);
  auto second = q->popUntil(std::chrono::steady_clock::now() + 5s);
  EXPECT_FALSE(second);
  EXPECT_TRUE(q->closed());
  t.join();
}

}  // namespace
}  // namespace vesk::events
