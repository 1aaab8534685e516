#pragma once
// A folder of stand-in programs, to be the whole PATH of the code under test. Each stand-in
// records the arguments and process id of its latest run in files beside it, lives as long as
// told and ends with the status it was given.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vesk::test {

// How long a stand-in runs: some seconds, or until FakeBin::stopAll().
struct FakeLife {
  double seconds = 0;
  bool untilStopped = false;
};

class FakeBin {
 public:
  using Life = FakeLife;
  static Life runsFor(double seconds) { return {seconds, false}; }
  static Life runsUntilStopped() { return {0, true}; }

  FakeBin() = default;
  ~FakeBin();  // stops every stand-in still running
  const std::filesystem::path& dir() const { return dir_.path(); }

  // A stand-in named `name`; a browser stand-in also creates its --user-data-dir folder as a
  // browser would. `extra` is shell text run before it ends (it sees the arguments as "$@").
  void add(const std::string& name, Life life = {}, int status = 0, const std::string& extra = "");
  // The arguments of its latest run, once it has started; none when it has not within `timeout`.
  std::optional<std::vector<std::string>> args(const std::string& name,
                                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::optional<long> pid(const std::string& name,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // True when it has started since the last forget() (looked at now, without waiting).
  bool ran(const std::string& name) const;
  // True once its latest run has ended.
  bool waitEnded(const std::string& name, std::chrono::milliseconds timeout) const;
  // Drops what its runs recorded, for the next run.
  void forget(const std::string& name);
  void stopAll();

 private:
  TempDir dir_;
};

// Polls `done` until it is true or `timeout` passes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace vesk::test
