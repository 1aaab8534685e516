#pragma once
// A client under measurement: started with its output on a pipe, read from /proc while it runs.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class Child {
 public:
  // Runs argv with stdin from /dev/null, stdout on a pipe, stderr to `errFile` (or /dev/null).
  explicit Child(const std::vector<std::string>& argv, const std::string& errFile = "");
  ~Child();  // kills it when it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The next line of its standard output, or none on time-out or end.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL when it has not ended within `grace`.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(3));
  bool waitExit(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
  bool reaped_ = false;
};

// utime + stime of a process so far, in microseconds.
int64_t cpuMicros(pid_t pid);
// A field of /proc/<pid>/status in KiB ("VmHWM", "VmRSS"); 0 when absent.
int64_t statusKiB(pid_t pid, const char* field);

// A fresh directory under /tmp, removed by the destructor.
struct TempDir {
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  std::string path;
};

double median(std::vector<double> v);
double percentile(std::vector<double> v, double p);

}  // namespace bench
