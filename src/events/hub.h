#pragma once
// Fans every event out to all open pages; emit never blocks.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk::events {

using Event = std::shared_ptr<const std::string>;

// One page's bounded queue of serialized events. Only its stream task reads it.
class ClientQueue {
 public:
  static constexpr size_t kCapacity = 8192;
  explicit ClientQueue(size_t capacity = kCapacity) : capacity_(capacity) {}

  // False when full or closed; never waits.
  bool tryPush(Event ev);
  // Waits until an event arrives, the queue closes, or the deadline passes.
  // Returns none on close or time-out; `closed()` tells which.
  std::optional<Event> popUntil(std::chrono::steady_clock::time_point deadline);
  std::optional<Event> tryPop();
  void close();
  bool closed() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> items_;
  size_t capacity_;
  bool closed_ = false;
};

using ClientPtr = std::shared_ptr<ClientQueue>;

class Hub {
 public:
  using Clock = std::chrono::steady_clock;
  Hub();

  void emit(const nlohmann::json& event);
  ClientPtr add(size_t capacity = ClientQueue::kCapacity);
  void remove(const ClientPtr& q);
  Clock::duration idleFor() const;
  size_t clientCount() const;

  // Serializes one event; bytes that are not valid UTF-8 are replaced, never dropped.
  static std::optional<std::string> serialize(const nlohmann::json& event);

 private:
  mutable std::mutex mu_;
  std::set<ClientPtr> clients_;
  bool everHad_ = false;
  Clock::time_point lastSeen_;
};

}  // namespace vesk::events
