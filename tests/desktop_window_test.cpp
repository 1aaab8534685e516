// The application window: which browser is started with what, and what its end means; the
// default-browser fallback; addresses handed over without a shell; the window calls reaching the
// browser's window through the platform's tools. Stand-in programs on a PATH of their own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "desktop/desktop.h"
#include "support/browser_args.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// Tests compare this exact text, query included, with the arguments the browser programs receive.
const std::string kAddress = "http://127.0.0.1:4321/?t=0123456789abcdef0123456789abcdef";

// What became of one openWindow call.
class Outcome {
 public:
  // The callbacks may run on threads other than the test's. Each only records its outcome through
  // note, so counters and text are read under the same mutex.
  desktop::WindowEvents events() {
    return {
        .closed = [this] { note([&] { ++closed_; }); },
        .handedOver = [this] { note([&] { ++handedOver_; }); },
        .failed = [this](const std::string& why) { note([&] { failed_ = why; }); },
    };
  }
  // Waits until something was reported; false when nothing was within the time.
  bool wait(std::chrono::milliseconds timeout = 15s) {
    std::unique_lock lk(mu_);
    // This returns as soon as any outcome is recorded. A second outcome arriving later is caught
    // only by reading the counters again, as the launch cases do at their end.
    return cv_.wait_for(lk, timeout, [&] { return closed_ + handedOver_ > 0 || failed_; });
  }
  int closed() {
    std::lock_guard lk(mu_);
    return closed_;
  }
  int handedOver() {
    std::lock_guard lk(mu_);
    return handedOver_;
  }
  std::optional<std::string> failed() {
    std::lock_guard lk(mu_);
    return failed_;
  }

 private:
  // The change and the notify happen under one lock, so a waiter cannot test its condition between
  // them and miss the wake.
  template <class F>
  void note(F f) {
    std::lock_guard lk(mu_);
    f();
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  int closed_ = 0, handedOver_ = 0;
  std::optional<std::string> failed_;
};

class DesktopWindow : public ::testing::Test {
 protected:
  // PATH holds only the fake programs. DISPLAY is cleared, and the window-call test sets it again
  // itself.
  void SetUp() override {
    // The stand-ins are the only programs the code under test can find.
    ::setenv("PATH", bin.dir().c_str(), 1);
    ::unsetenv("DISPLAY");
  }
  Args expectedArgs(const std::string& first, bool firstUse) const {
    return expectedBrowserArgs(first, profile(), firstUse);
  }
  fs::path profile() const { return data.path() / "window"; }
  // The two false values are the default-browser and Edge-window switches, in the same order the
  // launch cases fill them.
  desktop::WindowRequest request() const { return {kAddress, profile(), false, false}; }

  FakeBin bin;
  TempDir data;
};

// The first argument is "--app=<address>" in app mode and the bare address otherwise. The window
// size is expected only when firstUse is set, whatever the mode.
TEST_F(DesktopWindow, ArgumentsInOrderWithTheSizeOnlyOnFirstUse) {
  struct Case {
    bool firstUse, appMode;
    std::string first;
    bool sized;
  };
  for (const Case& c : {Case{true, true, "--app=" + kAddress, true}, Case{false, true, "--app=" + kAddress, false},
                        Case{true, false, kAddress, true}, Case{false, false, kAddress, false}}) {
    EXPECT_EQ(desktop::browserArgs(kAddress, profile(), c.firstUse, c.appMode), expectedArgs(c.first, c.sized))
        << "firstUse " << c.firstUse << " appMode " << c.appMode;
  }
}

TEST_F(DesktopWindow, CandidatesAreTheKnownBrowsersOnThePathInOrderOfPreference) {
  // Before any program is added, PATH holds nothing to find.
  EXPECT_TRUE(desktop::browserCandidates().empty());
  for (const char* name : {"brave-browser", "chromium", "firefox", "google-chrome", "microsoft-edge"})
    bin.add(name);
  const fs::path d = bin.dir();
  // firefox is on PATH but never listed, and the rest come back in a fixed order, not the order
  // added. Passing true narrows the list to microsoft-edge alone.
  EXPECT_EQ(desktop::browserCandidates(),
            (std::vector<fs::path>{d / "microsoft-edge", d / "google-chrome", d / "chromium", d / "brave-browser"}));
  EXPECT_EQ(desktop::browserCandidates(true), std::vector<fs::path>{d / "microsoft-edge"});
}

// What the browsers do, and what the launcher must make of it.
struct Stand {
  std::string name;
  FakeBin::Life life;
  // status is the exit status the fake program ends with.
  int status = 0;
};
enum class End { Closed, HandedOver, Failed };
struct LaunchCase {
  std::string what;
  std::vector<Stand> stands;
  // These fill the default-browser and Edge-window switches of the WindowRequest.
  bool defaultBrowser = false, edgeWindow = false;
  End end;
  std::map<std::string, std::string> firstArgs;  // stand-in → its first argument, for those that must run
  std::vector<std::string> notRun;
  // failureMentions must appear somewhere in the failure text.
  std::string failureMentions;
};

// The timings show the rule. A browser running 5 s counts as its window being closed, which ends
// the application, while one ending within 2 s counts as having handed the page on. An exit status
// of 1 moves on to the next browser, and xdg-open gets the bare address when no browser is left.
TEST_F(DesktopWindow, WhatTheBrowsersEndMeans) {
  const std::string app = "--app=" + kAddress;
  const std::vector<LaunchCase> cases{
      {"a window closed after 5 s ends the application",
       {{"chromium", FakeBin::runsFor(5)}}, false, false, End::Closed, {{"chromium", app}}, {}, ""},
      {"a browser that hands the page over within 2 s does not",
       {{"chromium", FakeBin::runsFor(2)}}, false, false, End::HandedOver, {{"chromium", app}}, {}, ""},
      {"a browser that cannot start is followed by the next",
       {{"microsoft-edge", FakeBin::runsFor(0), 1}, {"chromium", FakeBin::runsFor(5)}, {"xdg-open", {}}},
       false, false, End::Closed, {{"microsoft-edge", app}, {"chromium", app}}, {"xdg-open"}, ""},
      {"without a browser the default one gets the address",
       {{"xdg-open", {}}}, false, false, End::HandedOver, {{"xdg-open", kAddress}}, {}, ""},
      {"with the browser switch no browser of ours is started",
       {{"chromium", {}}, {"xdg-open", {}}}, true, false, End::HandedOver, {{"xdg-open", kAddress}}, {"chromium"}, ""},
      {"the Edge setting asks Edge for an ordinary window",
       {{"microsoft-edge", FakeBin::runsFor(0)}, {"chromium", {}}}, false, true, End::HandedOver,
       {{"microsoft-edge", kAddress}}, {"chromium"}, ""},
      {"the Edge setting without Edge keeps the application window",
       {{"chromium", FakeBin::runsFor(0)}}, false, true, End::HandedOver, {{"chromium", app}}, {}, ""},
      {"every browser and the default one failing is reported",
       {{"google-chrome", FakeBin::runsFor(0), 1}, {"xdg-open", FakeBin::runsFor(0), 3}}, false, false, End::Failed,
       {{"google-chrome", app}, {"xdg-open", kAddress}}, {}, "status 3"},
      {"nothing at all to open the page with is reported",
       {}, false, false, End::Failed, {}, {}, "xdg-open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own PATH and profile folder, so nothing from an earlier case can be
    // found.
    FakeBin fakes;
    ::setenv("PATH", fakes.dir().c_str(), 1);
    for (const auto& s : c.stands) fakes.add(s.name, s.life, s.status);
    TempDir folder;
    auto req = desktop::WindowRequest{kAddress, folder.path() / "window", c.defaultBrowser, c.edgeWindow};
    Outcome out;
    const auto started = std::chrono::steady_clock::now();
    desktop::openWindow(req, out.events());
    ASSERT_TRUE(out.wait());
    const auto took = std::chrono::steady_clock::now() - started;
    switch (c.end) {
      case End::Closed:
        EXPECT_EQ(out.closed(), 1);
        // Closed is accepted only after more than 4 s, which the 5 s run of the closed cases
        // meets.
        EXPECT_GT(took, 4s);
        break;
      case End::HandedOver:
        EXPECT_EQ(out.handedOver(), 1);
        break;
      case End::Failed:
        ASSERT_TRUE(out.failed());
        EXPECT_NE(out.failed()->find(c.failureMentions), std::string::npos) << *out.failed();
        break;
    }
    for (const auto& [name, first] : c.firstArgs) {
      auto args = fakes.args(name, 0ms);
      ASSERT_TRUE(args) << name << " did not run";
      ASSERT_FALSE(args->empty());
      EXPECT_EQ(args->front(), first) << name;
    }
    for (const auto& name : c.notRun) EXPECT_FALSE(fakes.ran(name)) << name;
    // A browser still running must not end the application after the case is over.
    for (const auto& s : c.stands) fakes.waitEnded(s.name, 10s);
    EXPECT_EQ(out.closed(), c.end == End::Closed ? 1 : 0);
  }
}

// The second start must carry no window size, coming after the first start has left the profile
// folder in place.
TEST_F(DesktopWindow, TheBrowserGetsExactlyItsArgumentsAndTheSizeOnlyOnTheSlotsFirstStart) {
  bin.add("chromium", FakeBin::runsFor(0));
  for (bool firstUse : {true, false}) {
    SCOPED_TRACE(firstUse ? "first start" : "second start");
    bin.forget("chromium");
    Outcome out;
    desktop::openWindow(request(), out.events());
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.handedOver(), 1);
    EXPECT_EQ(bin.args("chromium", 0ms), expectedArgs("--app=" + kAddress, firstUse));
    // The stand-in made the profile folder, as a browser does.
    EXPECT_TRUE(fs::is_directory(profile()));
  }
}

// The target holds blanks, quotes, a semicolon, $( ) and backquotes. It must reach xdg-open as one
// unchanged argument, and neither touch command may run, which can hold only if no shell reads the
// text.
TEST_F(DesktopWindow, AnAddressReachesTheHandlerAsOneArgumentWithoutAShell) {
  bin.add("xdg-open");
  const std::string target = "https://example.com/a b?q=\"x\"&y='z'; echo hi; $(touch " +
                             (bin.dir() / "pwned").string() + ") `touch " + (bin.dir() / "pwned2").string() + "`";
  EXPECT_EQ(desktop::openURL(target), "");
  EXPECT_EQ(bin.args("xdg-open"), Args{target});
  EXPECT_TRUE(bin.waitEnded("xdg-open", 10s));
  EXPECT_FALSE(fs::exists(bin.dir() / "pwned"));
  EXPECT_FALSE(fs::exists(bin.dir() / "pwned2"));
}

TEST_F(DesktopWindow, AMissingHandlerIsAnError) {
  // With no xdg-open on PATH, the error text names it.
  EXPECT_NE(desktop::openURL("https://example.com/").find("xdg-open"), std::string::npos);
}

TEST_F(DesktopWindow, TitleFlashAndCloseReachTheWindowOfTheBrowserWeStarted) {
  ::setenv("DISPLAY", ":99", 1);
  // With DISPLAY set, the window calls go through xdotool and wmctrl, and each call picks windows
  // by the pid of the browser openWindow started.
  bin.add("chromium", FakeBin::runsUntilStopped());
  bin.add("xdotool");
  Outcome out;
  desktop::openWindow(request(), out.events());
  auto pid = bin.pid("chromium");
  ASSERT_TRUE(pid);
  const std::string p = std::to_string(*pid);
  // The browser may still be starting when the page first sets its title: wait for the call
  // to reach the stand-in before the next one replaces its record.
  const std::string title = "#vesk — Libera 'quoted' $(x)";
  // The first title call can come before the browser's pid is known, so it is repeated until
  // xdotool has a recorded run.
  ASSERT_TRUE(waitUntil([&] {
    desktop::setWindowTitle(title);
    return bin.args("xdotool", 200ms).has_value();
  }, 10s));
  // The title, quotes and $(x) included, arrives as one argument.
  EXPECT_EQ(bin.args("xdotool"), (Args{"search", "--all", "--onlyvisible", "--pid", p, "--name", "", "set_window", "--name", title, "%@"}));
  EXPECT_TRUE(bin.waitEnded("xdotool", 10s));
  bin.forget("xdotool");
  desktop::flashWindow();
  EXPECT_EQ(bin.args("xdotool"), (Args{"search", "--all", "--onlyvisible", "--pid", p, "--name", "", "set_window", "--urgency", "1", "%@"}));

  // The window manager's list holds another program's window too; only ours is closed.
  bin.add("wmctrl", {}, 0,
          "if [ \"$1\" = -l ]; then printf '0x00a00001  0 1 host Other\\n0x00c00007  0 " + p +
              " host Vesk\\n'; exit 0; fi");
  // The fake wmctrl lists two windows. Only 0x00c00007, whose pid column is the browser's, may be
  // closed, with -i -c.
  desktop::closeWindow();
  EXPECT_TRUE(waitUntil([&] { return bin.args("wmctrl", 0ms) == Args{"-i", "-c", "0x00c00007"}; }, 10s))
      << "last wmctrl run: " << (bin.ran("wmctrl") ? fmt::format("{}", fmt::join(*bin.args("wmctrl", 0ms), " ")) : "none");
  // windowRecord keeps the last title set.
  EXPECT_EQ(desktop::windowRecord().title, title);
  // Stopping the browser ends its run, which reports an outcome and lets wait return.
  bin.stopAll();
  EXPECT_TRUE(out.wait());
}

}  // namespace
}  // namespace vesk::test
