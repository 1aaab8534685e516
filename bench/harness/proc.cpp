/*
 * Starts a child process with posix_spawnp, its stdout on a pipe, and reads that output line by
 * line against a deadline. stop sends SIGTERM, then SIGKILL, and reaps through waitExit. The
 * destructor does the same unless the child was already reaped. The file also reads CPU time and
 * memory fields from /proc, makes and removes temporary directories, and picks percentiles by
 * index into a sorted copy.
 */
#include "harness/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

Child::Child(const std::vector<std::string>& argv, const std::string& errFile) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child except the write end duplicated onto fd 1, so
  // the read end sees end of file once the child's stdout closes.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, errFile.empty() ? "/dev/null" : errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its own write end, or read would never return 0 after the child exits.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0] + ": " + strerror(rc));
  }
  out_ = fds[0];
}

Child::~Child() {
  if (!reaped_) stop(std::chrono::milliseconds(500));
  if (out_ >= 0) close(out_);
}

std::optional<std::string> Child::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto nl = buf_.find('\n'); nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A time-out or interrupted poll loops back so the deadline is checked again.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char tmp[4096];
    const ssize_t n = read(out_, tmp, sizeof tmp);
    // End of file or a read error ends reading, and a trailing partial line without a newline
    // stays in buf_ unreturned.
    if (n <= 0) return std::nullopt;
    buf_.append(tmp, static_cast<size_t>(n));
  }
}

bool Child::waitExit(std::chrono::milliseconds timeout) {
  if (reaped_) return true;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    // WNOHANG polls every 5 ms instead of blocking, so the timeout is kept.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Child::stop(std::chrono::milliseconds grace) {
  if (reaped_) return;
  kill(pid_, SIGTERM);
  if (waitExit(grace)) return;
  kill(pid_, SIGKILL);
  // After SIGKILL the reap is awaited for up to 5 s.
  waitExit(std::chrono::seconds(5));
}

int64_t cpuMicros(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // Fields after the command name, which is in parentheses and may hold spaces.
  auto close = all.rfind(')');
  if (close == std::string::npos) return 0;
  // The +2 skips the ')' and the space after it; the next token is field 3, so utime and stime are
  // fields 14 and 15.
  std::istringstream rest(all.substr(close + 2));
  std::string f;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> f; ++i) {
    if (i == 14) utime = std::stoll(f);
    if (i == 15) stime = std::stoll(f);
  }
  // Clock ticks to microseconds: at 100 ticks per second, 250 ticks become 2,500,000 us.
  return (utime + stime) * 1'000'000 / sysconf(_SC_CLK_TCK);
}

int64_t statusKiB(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(in, line)) {
    // stoll skips the leading spaces and stops at the unit, so "VmRSS:   10240 kB" gives 10240.
    if (line.rfind(want, 0) == 0) return std::stoll(line.substr(want.size()));
  }
  return 0;
}

TempDir::TempDir(const std::string& prefix) {
  std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

double median(std::vector<double> v) { return percentile(std::move(v), 50); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // Nearest-rank index clamped to the last element: p=50 of 4 values gives index 2, the upper
  // middle, and p=100 gives 4, clamped to 3, the maximum.
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * static_cast<double>(v.size())));
  return v[i];
}

}  // namespace bench
