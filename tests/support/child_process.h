#pragma once
// Runs a program with its standard output on a pipe, for tests of the real binary.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vesk::test {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
  ~ChildProcess();  // kills the child if it still runs
  // The next line of standard output (without "\n"), or none on time-out / end of output.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // All of standard error read so far (read when the child has exited).
  std::string stderrText();
  // The exit status, or none when it has not ended in time.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void kill();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string buf_;
  std::optional<int> status_;
};

}  // namespace vesk::test
