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
  app::watchIdle(h.app(), kFast);
  // Twenty looks of the timer with no page ever seen.
  EXPECT_FALSE(h.app().done.waitFor(400ms));
}

TEST(IdleWatcher, ShutsDownAfterTheLastPageLeft) {
  AppHarness h;
  auto page = h.app().hub.add();
  app::watchIdle(h.app(), kFast);
  EXPECT_FALSE(h.app().done.waitFor(300ms));  // a page is open
  const auto left = std::chrono::steady_clock::now();
  h.app().hub.remove(page);
  EXPECT_TRUE(h.app().done.waitFor(3s));
  EXPECT_GE(std::chrono::steady_clock::now() - left, 150ms);
}

}  // namespace
}  // namespace vesk::test
