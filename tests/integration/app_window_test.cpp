// Vesk in its own window: Debian's chromium on a virtual X display (Xvfb), the page connected to
// the process, the window's title following the active window, and closing the window ending the
// process with a QUIT on every network. A screenshot of the display goes to
// tests/e2e/screenshots/app-window.png (git ignores it); the screen is wider than the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "integration/support/inspircd.h"
#include "integration/support/line_client.h"
#include "support/child_process.h"
#include "support/fake_bin.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool installed(const char* path) { return ::access(path, X_OK) == 0; }

// A tool's whole standard output.
std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  ChildProcess p(argv, env);
  std::string out;
  while (auto line = p.readLine(10s)) out += *line + "\n";
  p.wait(10s);
  return out;
}

// Waits until each nick has sent `command` (in any order).
bool sawFromEach(LineClient& c, const std::string& command, std::set<std::string> nicks) {
  return c.waitFor(
      [&](const std::string& l) {
        if (LineClient::command(l) != command || l.empty() || l[0] != ':') return false;
        nicks.erase(l.substr(1, l.find('!') - 1));
        return nicks.empty();
      },
      30s).has_value();
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

TEST(AppWindow, OwnWindowFollowsTheActiveWindowAndClosingItQuitsEveryNetwork) {
  if (!installed("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/deps installs it)";
  for (const char* tool : {"/usr/bin/chromium", "/usr/bin/xdotool", "/usr/bin/import"})
    ASSERT_TRUE(installed(tool)) << tool << " is missing: scripts/deps installs it";

  // A display of its own: Xvfb writes the number it took.
  ChildProcess xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1440x900x24", "-nolisten", "tcp"});
  auto number = xvfb.readLine(15s);
  ASSERT_TRUE(number) << xvfb.stderrText();
  const std::string display = "DISPLAY=:" + *number;

  auto server = InspIRCd::start();
  auto watcher = LineClient::connect(server->plainPort());
  ASSERT_TRUE(watcher->registerAs("watcher"));
  watcher->send("JOIN #win");

  TempDir home;
  const fs::path data = home.path() / "data";
  fs::create_directories(data);
  nlohmann::json nets = nlohmann::json::array();
  for (std::string name : {"one", "two"})
    nets.push_back({{"id", name}, {"name", name}, {"host", "127.0.0.1"}, {"port", server->plainPort()},
                    {"nick", "w" + name}, {"username", "vesk"}, {"autoJoin", "#win"}, {"autoConnect", true}});
  std::ofstream(data / "config.json") << nlohmann::json{{"networks", nets}}.dump(2);

  // Browsers refuse to run as root with their sandbox, and Vesk does not switch it off: as root
  // the process runs under an ordinary user id of a user namespace (its files stay ours).
  std::vector<std::string> argv{VESK_BINARY, "--data", data.string()};
  if (::geteuid() == 0) {
    if (std::system("/usr/bin/unshare --user --map-user=1000 --map-group=1000 /bin/true") != 0)
      GTEST_SKIP() << "running as root where user namespaces are not allowed: no browser can start";
    argv.insert(argv.begin(), {"/usr/bin/unshare", "--user", "--map-user=1000", "--map-group=1000"});
  }
  const auto started = std::chrono::steady_clock::now();
  ChildProcess vesk(argv, {display, "HOME=" + home.path().string()});

  ASSERT_TRUE(sawFromEach(*watcher, "JOIN", {"wone", "wtwo"})) << clientTranscript(*watcher);

  // The page names the active window in the title once it is connected and has the networks.
  std::string window, title;
  ASSERT_TRUE(waitUntil([&] {
    window = trimmed(run({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Vesk - \\["}, {display}));
    if (window.empty() || window.find('\n') != std::string::npos) return false;
    title = trimmed(run({"/usr/bin/xdotool", "getwindowname", window}, {display}));
    return true;
  }, 60s)) << "no window of ours on the display; vesk said:\n" << vesk.stderrText();
  EXPECT_EQ(title.rfind("Vesk - [", 0), 0u) << title;

  // Typed into the window as a user would: the new channel becomes the active window.
  run({"/usr/bin/xdotool", "windowfocus", "--sync", window, "type", "--delay", "20", "/join #other\n"}, {display});
  EXPECT_TRUE(waitUntil([&] {
    title = trimmed(run({"/usr/bin/xdotool", "getwindowname", window}, {display}));
    return title.size() > 7 && title.compare(title.size() - 7, 7, " #other") == 0;
  }, 20s)) << "title: " << title;

  const fs::path shots = fs::path(VESK_SOURCE_DIR) / "tests" / "e2e" / "screenshots";
  fs::create_directories(shots);
  run({"/usr/bin/import", "-window", "root", (shots / "app-window.png").string()}, {display});
  EXPECT_TRUE(fs::exists(shots / "app-window.png"));

  // Closed by the user with the browser's own shortcut.
  ASSERT_GT(std::chrono::steady_clock::now() - started, 4s);
  const auto closing = std::chrono::steady_clock::now();
  run({"/usr/bin/xdotool", "windowfocus", "--sync", window, "key", "ctrl+w"}, {display});
  EXPECT_EQ(vesk.wait(10s), 0) << vesk.stderrText();
  EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s);
  EXPECT_TRUE(sawFromEach(*watcher, "QUIT", {"wone", "wtwo"})) << clientTranscript(*watcher);
}

}  // namespace
}  // namespace vesk::test
