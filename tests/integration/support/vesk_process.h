#pragma once
// The real vesk binary driven as the page drives it: JSON endpoints with the token, and the event
// stream read from the very first event, so a test can wait for any event the process emitted.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/app_harness.h"
#include "support/child_process.h"

namespace vesk::test {

using EventPred = std::function<bool(const nlohmann::json&)>;

// True when every field of `pattern` is present in `ev` with an equal value; objects are compared
// field by field in the same way, everything else (arrays too) must be equal. A null in the pattern
// asks for the field to be absent (line records leave out false flags and empty nicks).
bool matches(const nlohmann::json& ev, const nlohmann::json& pattern);

class VeskProcess {
 public:
  // Starts `vesk --no-window --data dataDir`, reads the address it prints and opens the event
  // stream; returns once the snapshot has arrived. Throws std::runtime_error when it cannot.
  // `settings`, when an object, is written as the settings of a fresh config.json first (keys
  // left out keep their defaults).
  explicit VeskProcess(const std::filesystem::path& dataDir, const nlohmann::json& settings = nullptr);
  // Asks the process to exit and waits for it; a process that does not end is killed.
  ~VeskProcess();
  VeskProcess(const VeskProcess&) = delete;
  VeskProcess& operator=(const VeskProcess&) = delete;

  int port() const { return port_; }
  const std::string& token() const { return token_; }

  // POST /api/<name> with the token; the parsed answer. Throws when there is no JSON answer.
  nlohmann::json post(const std::string& name, const nlohmann::json& body);
  // The endpoint "connect" with {"net": net}; the new connection id. Throws on an "error" answer.
  std::string connect(const nlohmann::json& net);

  StreamReader& stream() { return *stream_; }
  // Number of events received so far: a position to wait from.
  std::size_t mark() const;
  // The first event at position `from` or later that satisfies `pred`; none when `timeout` passes.
  std::optional<nlohmann::json> waitFor(
      const EventPred& pred, std::size_t from = 0,
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The same for an event that `matches` the pattern.
  std::optional<nlohmann::json> waitFor(
      const nlohmann::json& pattern, std::size_t from = 0,
      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Every event from position `from` on, one JSON text per line, the snapshot left out: for
  // failure messages.
  std::string transcript(std::size_t from = 0) const;

  // Posts "exit" and waits for the process to end; its exit status, none when it did not end.
  std::optional<int> exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::unique_ptr<ChildProcess> child_;
  std::unique_ptr<StreamReader> stream_;
  int port_ = 0;
  std::string token_;
  bool exited_ = false;
};

}  // namespace vesk::test
