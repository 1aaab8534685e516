#include "app/idle_watcher.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/app_harness.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
const app::IdleRule kFast{20ms, 150ms};

TEST(IdleWatcher, NeverBeforeAFirstPage) {
  AppHarness h;
  std::thread w([&] { app::watchIdle(h.app(), kFast); });
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(h.app().done.closed());
  h.app().done.close();
  w.join();
}

TEST(IdleWatcher, ShutsDownAfterTheLastPageLeft) {
  AppHarness h;
  auto page = h.app().hub.add();
  std::thread w([&] { app::watchIdle(h.app(), kFast); });
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(h.app().done.closed());  // a page is open
  const auto left = std::chrono::steady_clock::now();
  h.app().hub.remove(page);
  EXPECT_TRUE(h.app().done.waitFor(3s));
  EXPECT_GE(std::chrono::steady_clock::now() - left, 150ms);
  w.join();
}

}  // namespace
}  // namespace vesk::test
