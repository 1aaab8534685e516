#pragma once
// Records every event a hub emits so a test can wait for the ones it expects, in order.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "events/hub.h"

namespace vesk::test {

using namespace std::chrono_literals;

// Declare it after the hub it watches: it removes itself from the hub when destroyed.
class EventCapture {
 public:
  explicit EventCapture(vesk::events::Hub& hub);
  ~EventCapture();
  EventCapture(const EventCapture&) = delete;
  EventCapture& operator=(const EventCapture&) = delete;

  // The first event after the cursor that satisfies pred; the cursor moves past it, so the
  // events passed over are consumed too and a following waitFor only sees later events.
  // pred runs under the capture's lock and must not call back into the capture.
  std::optional<nlohmann::json> waitFor(const std::function<bool(const nlohmann::json&)>& pred,
                                        std::chrono::milliseconds timeout = 5s);
  std::optional<nlohmann::json> waitForType(const std::string& t,
                                            std::chrono::milliseconds timeout = 5s);
  // The next "line" event for window key `key` (any connection) whose line.text equals text.
  std::optional<nlohmann::json> waitForLine(const std::string& key, const std::string& text,
                                            std::chrono::milliseconds timeout = 5s);

  // Returns once every event emitted before the call (on any thread that happened before it)
  // has been captured: a marker goes through the hub behind them. The marker is not kept and
  // the cursor does not move. Count events only after a barrier.
  bool barrier(std::chrono::milliseconds timeout = 5s);

  // These ignore the cursor.
  std::vector<nlohmann::json> all() const;
  std::vector<nlohmann::json> ofType(const std::string& t) const;
  // Forgets every event emitted so far (after a barrier) and resets the cursor.
  void clear();

 private:
  void run();

  vesk::events::Hub& hub_;
  vesk::events::ClientPtr queue_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<nlohmann::json> events_;
  size_t cursor_ = 0;
  uint64_t generation_ = 0;  // bumped by clear()
  std::set<uint64_t> barriers_;  // markers seen, by id
  std::thread reader_;
};

}  // namespace vesk::test
