// Starting a program without a shell and hearing how it ended, on the platform's own calls
// (CreateProcessW and a process handle on Windows, posix_spawn and the child's status elsewhere).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
namespace platform = desktop::platform;

#ifdef _WIN32
const std::string kShell = "cmd.exe";
std::vector<std::string> exitWith(const std::string& code) { return {"/c", "exit " + code}; }
#else
const std::string kShell = "/bin/sh";
std::vector<std::string> exitWith(const std::string& code) { return {"-c", "exit " + code}; }
#endif

TEST(DesktopStart, TheEndAndItsStatusAreReported) {
  for (const auto& [code, clean] : std::vector<std::pair<std::string, bool>>{{"0", true}, {"3", false}}) {
    std::promise<std::pair<bool, int>> ended;
    platform::ProcessId pid = 0;
    const std::string err =
        platform::start(kShell, exitWith(code), [&](bool c, int status) { ended.set_value({c, status}); }, &pid);
    ASSERT_EQ(err, "");
    EXPECT_GT(pid, 0);
    auto f = ended.get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready) << "exit " << code;
    const auto [gotClean, status] = f.get();
    EXPECT_EQ(gotClean, clean) << "exit " << code;
    EXPECT_EQ(status, std::stoi(code));
  }
}

TEST(DesktopStart, AMissingProgramIsAnErrorNotAnEnd) {
  std::atomic<bool> ended = false;
  const std::string err =
      platform::start("/no/such/folder/no-such-program.exe", {}, [&](bool, int) { ended = true; });
  EXPECT_NE(err, "");
  EXPECT_FALSE(ended);
}

}  // namespace
}  // namespace vesk::test
