// The real binary with a stand-in browser on its PATH: the browser's arguments, the window size on
// a slot's first start only, closing the window ending the process, and a clear message with the
// page address when nothing can show the page.
#include <gtest/gtest.h>

#include <regex>

#include "support/browser_args.h"
#include "support/child_process.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"
#include "support/test_http.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct Page {
  int port = 0;
  std::string token;
};

// The page address out of "--app=http://127.0.0.1:PORT/?t=TOKEN".
Page pageOf(const std::string& appArg) {
  std::smatch m;
  static const std::regex re(R"(--app=http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32}))");
  if (!std::regex_match(appArg, m, re)) return {};
  return {std::stoi(m[1]), m[2]};
}

void exitVia(const Page& page, ChildProcess& p) {
  auto exit = httpPost(page.port, "/api/exit", "{}", "application/json", {{"X-Token", page.token}});
  ASSERT_TRUE(exit);
  EXPECT_EQ(p.wait(10s), 0) << p.stderrText();
}

TEST(WindowProcess, ClosingTheWindowAfterFiveSecondsEndsVeskAndTheNextStartIsNotResized) {
  FakeBin fakes;
  TempDir dir;
  const auto data = dir.path() / "data";
  fakes.add("chromium", FakeBin::runsFor(5));
  {
    const auto started = std::chrono::steady_clock::now();
    ChildProcess p({VESK_BINARY, "--data", data.string()}, {"PATH=" + fakes.dir().string()});
    auto args = fakes.args("chromium");
    ASSERT_TRUE(args) << p.stderrText();
    ASSERT_FALSE(args->empty());
    const Page page = pageOf(args->front());
    ASSERT_GT(page.port, 0) << args->front();
    EXPECT_EQ(*args, expectedBrowserArgs(args->front(), data / "window", true));
    // The address given to the browser is the page's.
    auto ping = httpGet(page.port, "/api/ping?t=" + page.token);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->body, "Vesk");
    EXPECT_EQ(p.wait(15s), 0) << p.stderrText();
    EXPECT_GT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_TRUE(fs::exists(data / "window.lock"));
  }
  // The slot's profile folder exists now: the same browser, without a window size.
  fakes.forget("chromium");
  fakes.add("chromium", FakeBin::runsUntilStopped());
  ChildProcess p({VESK_BINARY, "--data", data.string()}, {"PATH=" + fakes.dir().string()});
  auto args = fakes.args("chromium");
  ASSERT_TRUE(args) << p.stderrText();
  ASSERT_FALSE(args->empty());
  EXPECT_EQ(*args, expectedBrowserArgs(args->front(), data / "window", false));
  exitVia(pageOf(args->front()), p);
}

TEST(WindowProcess, WithNothingToShowThePageVeskSaysSoAndPrintsTheAddress) {
  FakeBin empty;
  TempDir dir;
  ChildProcess p({VESK_BINARY, "--data", (dir.path() / "data").string()}, {"PATH=" + empty.dir().string()});
  auto line = p.readLine(10s);
  ASSERT_TRUE(line) << p.stderrText();
  std::smatch m;
  static const std::regex re(R"(Vesk running at http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]{32}))");
  ASSERT_TRUE(std::regex_match(*line, m, re)) << *line;
  exitVia({std::stoi(m[1]), m[2]}, p);
  const std::string err = p.stderrText();
  EXPECT_NE(err.find("Vesk could not open its window: "), std::string::npos) << err;
  EXPECT_NE(err.find("xdg-open"), std::string::npos) << err;
}

}  // namespace
}  // namespace vesk::test
