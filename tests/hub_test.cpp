#include "events/hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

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

TEST(Hub, APageHoldingTooManyBytesIsDroppedAndTakingFreesThem) {
  Hub hub;
  auto slow = hub.add(ClientQueue::kCapacity, true, 3000);
  const std::string kilobyte(1000, 'x');
  hub.emit({{"t", "line"}, {"text", kilobyte}});
  hub.emit({{"t", "line"}, {"text", kilobyte}});
  EXPECT_FALSE(popNow(slow).empty());  // taking one frees its bytes
  hub.emit({{"t", "line"}, {"text", kilobyte}});
  EXPECT_FALSE(slow->closed());
  EXPECT_EQ(slow->size(), 2u);
  hub.emit({{"t", "line"}, {"text", kilobyte}});  // a third waiting kilobyte is over the bound
  EXPECT_TRUE(slow->closed());
  EXPECT_EQ(hub.clientCount(), 0u);
  // One event larger than the whole bound never fits.
  ClientQueue q(10, true, 100);
  EXPECT_FALSE(q.tryPush(std::make_shared<const std::string>(std::string(101, 'y'))));
  EXPECT_TRUE(q.tryPush(std::make_shared<const std::string>(std::string(100, 'y'))));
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

// --- member lists and other events of which a page needs only the newest version

// A stand-in for a window's member list: its version, read under its own lock when built.
struct Members {
  std::mutex mu;
  int version = 0;
  std::atomic<int> builds{0};

  // Changes the list and announces it, as a connection does while it holds its lock.
  void change(Hub& hub, const std::string& key, int v) {
    std::lock_guard lk(mu);
    version = v;
    hub.emitLatest(
        key, [&] { return nlohmann::json{{"t", "users"}, {"key", key}, {"v", version}}; },
        [this, key]() -> std::optional<std::string> {
          ++builds;
          std::lock_guard lk(mu);
          if (version < 0) return std::nullopt;  // gone
          return nlohmann::json{{"t", "users"}, {"key", key}, {"v", version}}.dump();
        });
  }
};

std::vector<std::string> drain(const ClientPtr& q) {
  std::vector<std::string> out;
  while (auto ev = q->tryPop()) out.push_back(**ev);
  return out;
}

std::string usersEv(const std::string& key, int v) {
  return nlohmann::json{{"t", "users"}, {"key", key}, {"v", v}}.dump();
}
std::string plainEv(int i) { return nlohmann::json{{"t", "line"}, {"i", i}}.dump(); }

TEST(HubLatest, NewestVersionTakesThePlaceOfTheWaitingOneAndIsBuiltOnce) {
  Hub hub;
  Members m;
  auto page = hub.add();
  hub.emit({{"t", "line"}, {"i", 1}});
  m.change(hub, "users #a", 1);
  hub.emit({{"t", "line"}, {"i", 2}});
  m.change(hub, "users #a", 2);
  m.change(hub, "users #a", 3);
  hub.emit({{"t", "line"}, {"i", 3}});
  EXPECT_EQ(m.builds.load(), 0);  // nothing built until the page takes it
  EXPECT_EQ(page->size(), 4u);
  EXPECT_EQ(drain(page),
            (std::vector<std::string>{plainEv(1), usersEv("users #a", 3), plainEv(2), plainEv(3)}));
  EXPECT_EQ(m.builds.load(), 1);
  // Once taken, the next change waits behind what came after it.
  hub.emit({{"t", "line"}, {"i", 4}});
  m.change(hub, "users #a", 4);
  EXPECT_EQ(drain(page), (std::vector<std::string>{plainEv(4), usersEv("users #a", 4)}));
}

TEST(HubLatest, EachKeyKeepsItsOwnPlace) {
  Hub hub;
  Members a, b;
  auto page = hub.add();
  a.change(hub, "users #a", 1);
  b.change(hub, "users #b", 1);
  hub.emit({{"t", "line"}, {"i", 1}});
  b.change(hub, "users #b", 2);
  a.change(hub, "users #a", 2);
  EXPECT_EQ(drain(page), (std::vector<std::string>{usersEv("users #a", 2), usersEv("users #b", 2), plainEv(1)}));
}

TEST(HubLatest, PagesShareOneBuildAndARecorderSeesEveryVersion) {
  Hub hub;
  Members m;
  auto a = hub.add();
  auto b = hub.add();
  auto recorder = hub.add(ClientQueue::kCapacity, /*coalesce=*/false);
  m.change(hub, "users #a", 1);
  m.change(hub, "users #a", 2);
  auto ea = a->tryPop();
  auto eb = b->tryPop();
  ASSERT_TRUE(ea && eb);
  EXPECT_EQ(ea->get(), eb->get());
  EXPECT_EQ(**ea, usersEv("users #a", 2));
  EXPECT_EQ(m.builds.load(), 1);
  EXPECT_EQ(drain(recorder), (std::vector<std::string>{usersEv("users #a", 1), usersEv("users #a", 2)}));
}

TEST(HubLatest, NothingToSendIsSkipped) {
  Hub hub;
  Members m;
  auto page = hub.add();
  m.change(hub, "users #a", 1);
  hub.emit({{"t", "line"}, {"i", 1}});
  m.change(hub, "users #a", -1);
  EXPECT_EQ(drain(page), std::vector<std::string>{plainEv(1)});
  // A blocking reader skips it as well and waits for the next event.
  m.change(hub, "users #a", -1);
  std::thread t([&] {
    std::this_thread::sleep_for(30ms);
    hub.emit({{"t", "line"}, {"i", 2}});
  });
  auto ev = page->popUntil(std::chrono::steady_clock::now() + 5s);
  t.join();
  ASSERT_TRUE(ev);
  EXPECT_EQ(**ev, plainEv(2));
}

TEST(HubLatest, AReplacementNeverDropsAPageButAFullQueueStillDoes) {
  Hub hub;
  Members m, other;
  auto page = hub.add();
  for (size_t i = 0; i + 1 < ClientQueue::kCapacity; ++i) hub.emit({{"t", "line"}, {"i", i}});
  m.change(hub, "users #a", 1);  // the 8192nd waiting event
  for (int v = 2; v < 100; ++v) m.change(hub, "users #a", v);
  EXPECT_FALSE(page->closed());
  EXPECT_EQ(page->size(), ClientQueue::kCapacity);
  other.change(hub, "users #b", 1);  // one more waiting event: the page is too far behind
  EXPECT_TRUE(page->closed());
  EXPECT_EQ(hub.clientCount(), 0u);
  // What it held still reaches it, the member list in its place with its newest version.
  auto all = drain(page);
  ASSERT_EQ(all.size(), ClientQueue::kCapacity);
  EXPECT_EQ(all.back(), usersEv("users #a", 99));
}

// Changes under the list's lock on one thread while a page reads on another: the page ends with
// the newest version, every version it sees is newer than the one before, and the other events
// arrive complete and in order.
TEST(HubLatest, ConcurrentChangesEndWithTheNewest) {
  Hub hub;
  Members m;
  auto page = hub.add();
  constexpr int kChanges = 5000;
  std::thread writer([&] {
    for (int v = 1; v <= kChanges; ++v) {
      m.change(hub, "users #a", v);
      hub.emit({{"t", "line"}, {"i", v}});
    }
    hub.emit({{"t", "end"}});
  });
  int lastVersion = 0, lastLine = 0;
  for (;;) {
    auto ev = page->popUntil(std::chrono::steady_clock::now() + 10s);
    ASSERT_TRUE(ev);
    auto j = nlohmann::json::parse(**ev);
    if (j["t"] == "end") break;
    if (j["t"] == "line") {
      EXPECT_EQ(j["i"], lastLine + 1);
      lastLine = j["i"];
    } else {
      EXPECT_GE(j["v"].get<int>(), lastVersion);
      lastVersion = j["v"];
    }
  }
  writer.join();
  EXPECT_EQ(lastLine, kChanges);
  EXPECT_EQ(lastVersion, kChanges);
}

// Taking many at once keeps the order, stops at the limit, builds the newest member list and
// skips one whose window is gone.
TEST(HubLatest, TakingManyAtOnceKeepsOrderAndLimit) {
  Hub hub;
  auto page = hub.add();
  Members lists;
  hub.emit({{"t", "line"}, {"i", 0}});
  lists.change(hub, "#a", 1);
  hub.emit({{"t", "line"}, {"i", 1}});
  lists.change(hub, "#a", 2);  // takes the place of version 1
  hub.emit({{"t", "line"}, {"i", 2}});
  std::vector<Event> got;
  EXPECT_EQ(page->tryPopMany(got, 2), 2u);
  EXPECT_EQ(page->tryPopMany(got, 100), 2u);
  EXPECT_EQ(page->tryPopMany(got, 100), 0u);
  std::vector<std::string> texts;
  for (const auto& ev : got) texts.push_back(*ev);
  EXPECT_EQ(texts, (std::vector<std::string>{plainEv(0), usersEv("#a", 2), plainEv(1), plainEv(2)}));

  lists.change(hub, "#b", 3);
  lists.change(hub, "#b", -1);  // the window went away before the page took its list
  hub.emit({{"t", "line"}, {"i", 3}});
  got.clear();
  EXPECT_EQ(page->tryPopMany(got, 100), 1u);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(*got[0], plainEv(3));
}

// The waker of an idle reader runs once per batch of pushes, after the batch; without a batch
// (or for a closing queue) at once. The reader arms again after draining.
TEST(Hub, ABatchWakesEachIdleReaderOnceWhenItEnds) {
  Hub hub;
  auto page = hub.add();
  auto gone = hub.add();
  int wakes = 0, goneWakes = 0;
  page->setWaker([&] { ++wakes; });
  gone->setWaker([&] { ++goneWakes; });

  ASSERT_TRUE(page->armWake());
  hub.emit({{"t", "a"}});
  EXPECT_EQ(wakes, 1);  // no batch: at once

  for (auto* q : {&page, &gone})
    while ((*q)->tryPop()) {
    }
  ASSERT_TRUE(page->armWake());
  ASSERT_TRUE(gone->armWake());
  {
    WakeBatch batch;
    for (int i = 0; i < 100; ++i) hub.emit({{"t", "b"}, {"i", i}});
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(page->size(), 100u);  // the events are there; only the wake-up waits
    hub.remove(gone);               // closing wakes its reader at once
    EXPECT_EQ(goneWakes, 1);
  }
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(goneWakes, 1);

  // A reader that is busy (not armed) is not woken, batch or not.
  {
    WakeBatch batch;
    hub.emit({{"t", "c"}});
  }
  EXPECT_EQ(wakes, 2);
}

}  // namespace
}  // namespace vesk::events
