#pragma once
// Fans every event out to all open pages; emit never blocks.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk::events {

using Event = std::shared_ptr<const std::string>;

// One page's bounded queue of serialized events. Only its stream task reads it, either blocking
// (popUntil) or asynchronously: armWake() asks for one call of the waker on the next push or close.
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

  // The waker runs on the pushing (or closing) thread, outside the queue's lock, and must not
  // block: an asynchronous reader posts its own wake-up to its executor from it.
  void setWaker(std::function<void()> waker);
  // Arms the waker for the next push or close; false (nothing armed) when an event is already
  // waiting or the queue is closed, so the reader goes on reading instead of waiting.
  bool armWake();

 private:
  void wake(std::unique_lock<std::mutex>& lk);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> items_;
  size_t capacity_;
  bool closed_ = false;
  bool armed_ = false;
  std::function<void()> waker_;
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
