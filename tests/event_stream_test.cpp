/*
 * Tests the page's event stream over a real HTTP connection to an AppHarness, read by a
 * StreamReader that keeps both the raw text and the parsed events. The first frame is always a
 * snapshot of version, data directory, connections, transfers and config, and events emitted on
 * the hub follow it in emit order, including bursts and emits spread around the writer's pause.
 * Quiet streams carry ping comments, a wrong token gets a 403 without the hub ever counting a
 * page, and the hub's client count and idle time follow pages arriving and leaving.
 */
#include <gtest/gtest.h>

#include "support/app_harness.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

TEST(EventStream, StartsWithSnapshot) {
  AppHarness h;
  StreamReader s(h.port(), h.app().token);
  ASSERT_TRUE(s.waitForText("\n\n"));
  EXPECT_EQ(s.status(), 200);
  const std::string raw = s.raw();
  // rfind at position 0 is a starts-with test: the body must open directly with a data frame.
  ASSERT_EQ(raw.rfind("data: {", 0), 0u) << raw.substr(0, 80);
  auto first = s.events().at(0);
  EXPECT_EQ(first["t"], "snapshot");
  EXPECT_EQ(first["version"], "1.8.1");
  EXPECT_EQ(first["dataDir"], h.dataDir().string());
  EXPECT_EQ(first["conns"], nlohmann::json::array());
  EXPECT_EQ(first["dcc"], nlohmann::json::array());
  EXPECT_TRUE(first["config"].contains("settings"));
}

TEST(EventStream, EventsArriveInOrderAfterTheSnapshot) {
  AppHarness h;
  StreamReader s(h.port(), h.app().token);
  ASSERT_TRUE(s.waitForText("snapshot"));
  // More than one batch's worth, emitted faster than the stream writes them.
  for (int i = 0; i < 700; ++i) h.app().hub.emit({{"t", "n"}, {"i", i}});
  ASSERT_TRUE(s.waitForEvent([](const nlohmann::json& e) { return e.value("i", -1) == 699; }));
  auto evs = s.events();
  // 701 is the snapshot plus the 700 emitted events, so none was lost or duplicated.
  ASSERT_EQ(evs.size(), 701u);
  for (int i = 0; i < 700; ++i) EXPECT_EQ(evs[i + 1]["i"], i);
}

TEST(EventStream, EventsEmittedAroundTheWritersPauseAllArrive) {
  // After a write that empties its queue the writer pauses without asking to be woken; what is
  // emitted during the pause, right after it and long after it must all go out, in order.
  AppHarness h;
  StreamReader s(h.port(), h.app().token);
  ASSERT_TRUE(s.waitForText("snapshot"));
  // Pauses between emits range from none to far longer than a write, so some emits land while the
  // writer is busy and others after it has gone idle.
  const std::chrono::microseconds waits[] = {0us, 100us, 1ms, 2ms, 3ms, 30ms};
  int i = 0;
  for (auto wait : waits) {
    for (int k = 0; k < 3; ++k, ++i) {
      h.app().hub.emit({{"t", "n"}, {"i", i}});
      std::this_thread::sleep_for(wait);
    }
    // i has already been advanced past the last emit, so i - 1 is the newest event of this group.
    ASSERT_TRUE(s.waitForEvent([&](const nlohmann::json& e) { return e.value("i", -1) == i - 1; }));
  }
  auto evs = s.events();
  // Six waits of three emits give i = 18, plus the snapshot at index 0.
  ASSERT_EQ(evs.size(), static_cast<size_t>(i + 1));
  for (int j = 0; j < i; ++j) EXPECT_EQ(evs[j + 1]["i"], j);
}

TEST(EventStream, QuietStreamCarriesPings) {
  app::ServerOptions opts;
  opts.pingInterval = 150ms;
  AppHarness h(opts);
  StreamReader s(h.port(), h.app().token);
  // ": ping" is an SSE comment line, which a browser's EventSource ignores; with a 150 ms interval
  // it should come well within 3 s.
  ASSERT_TRUE(s.waitForText(": ping\n\n", 3s));
  EXPECT_NE(s.raw().find("data: "), std::string::npos);
  // The snapshot's data frame must come before the first ping.
  EXPECT_LT(s.raw().find("data: "), s.raw().find(": ping"));
}

TEST(EventStream, WrongTokenIsRefusedAndNeverCountsAsAPage) {
  AppHarness h;
  StreamReader s(h.port(), std::string(32, '0'));
  ASSERT_TRUE(s.ended(5s));
  EXPECT_EQ(s.status(), 403);
  EXPECT_EQ(s.raw(), "forbidden\n");
  std::this_thread::sleep_for(20ms);
  // After 20 ms idleFor is still zero, so the refused request never registered as a page.
  EXPECT_EQ(h.app().hub.idleFor(), events::Hub::Clock::duration::zero());
}

TEST(EventStream, PageGoingAwayIsNoticed) {
  AppHarness h;
  {
    StreamReader s(h.port(), h.app().token);
    ASSERT_TRUE(s.waitForText("snapshot"));
    EXPECT_EQ(h.app().hub.clientCount(), 1u);
  }
  // Polls up to 100 times at 20 ms, about 2 s, for the hub to notice the closed socket.
  for (int i = 0; i < 100 && h.app().hub.clientCount() > 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(h.app().hub.clientCount(), 0u);
  std::this_thread::sleep_for(30ms);
  // Once the last page is gone, idleFor starts to grow.
  EXPECT_GT(h.app().hub.idleFor(), events::Hub::Clock::duration::zero());
}

TEST(EventStream, TwoPagesBothReceive) {
  AppHarness h;
  StreamReader a(h.port(), h.app().token);
  StreamReader b(h.port(), h.app().token);
  ASSERT_TRUE(a.waitForText("snapshot") && b.waitForText("snapshot"));
  h.app().hub.emit({{"t", "clear"}, {"cid", "c9"}, {"key", "*"}});
  auto is = [](const nlohmann::json& e) { return e["t"] == "clear"; };
  EXPECT_TRUE(a.waitForEvent(is));
  EXPECT_TRUE(b.waitForEvent(is));
}

}  // namespace
}  // namespace vesk::test
