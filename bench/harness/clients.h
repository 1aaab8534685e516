#pragma once
// The clients under measurement: Vesk (with one page reading its event stream) and WeeChat
// (headless, irc and logger plugins only, its log flushed per line).
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "harness/net.h"
#include "harness/proc.h"

namespace bench {

struct Vesk {
  // `binary --no-window --data dataDir`; opens the stream with `onEvent` before returning.
  Vesk(const std::string& binary, const std::string& dataDir, StreamReader::OnEvent onEvent);
  ~Vesk();
  // Connects it to the generator's port as network "bench"; the connection id.
  std::string connect(int ircPort, const std::string& nick);
  std::optional<HttpAnswer> post(const std::string& name, const std::string& json);
  pid_t pid() const { return child->pid(); }

  std::string dataDir;
  std::unique_ptr<Child> child;
  int port = 0;
  std::string token;
  std::unique_ptr<StreamReader> stream;
};

struct WeeChat {
  WeeChat(const std::string& binary, const std::string& dir, int ircPort, const std::string& nick);
  pid_t pid() const { return child->pid(); }
  std::string dir;
  std::unique_ptr<Child> child;
};

// The first regular file under `dir` whose name contains `part`, searched until `timeout`.
std::optional<std::string> findFile(const std::string& dir, const std::string& part,
                                    std::chrono::milliseconds timeout);

// Reads a growing file from where it last stopped.
class FileTail {
 public:
  explicit FileTail(std::string path) : path_(std::move(path)) {}
  // True once `text` has appeared in the file.
  bool has(const std::string& text);

 private:
  std::string path_;
  uint64_t offset_ = 0;
  std::string carry_;
};

// Waits until pred holds, polling every `step`; false on time-out.
template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout, std::chrono::microseconds step = std::chrono::microseconds(500)) {
  const auto deadline = Clock::now() + timeout;
  while (!pred()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// Default locations, relative to the source tree's build.
std::string defaultVesk();
std::string defaultWeeChat();

}  // namespace bench
