#pragma once
// Fans every event out to all open pages; emit never blocks.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace vesk::events {

using Event = std::shared_ptr<const std::string>;

// An event of which a page only needs the newest version, such as a window's member list: it is
// built when a reader takes it, once for all readers, so a burst of changes costs one build.
class Latest {
 public:
  // `build` runs on a reader's thread with no hub or queue lock held; it takes whatever lock
  // its state needs and returns the serialized event. None: there is nothing to send any more
  // (the thing described is gone).
  using Build = std::function<std::optional<std::string>()>;
  Latest(std::string key, Build build) : key_(std::move(key)), build_(std::move(build)) {}

  const std::string& key() const { return key_; }
  // The serialized event; built by the first caller, the same bytes for every later one.
  Event get();

 private:
  const std::string key_;
  std::mutex mu_;
  Build build_;
  bool built_ = false;
  Event bytes_;
};

using LatestPtr = std::shared_ptr<Latest>;

// A text the owning thread fills once, read by a Latest's build on a page's thread: the page's
// thread then never reads the owner's state. A read before the fill finds nothing.
class TextCell {
 public:
  // Stores the text (none: nothing to send any more); true when a reader came before the first
  // fill (and so went without).
  bool fill(std::optional<std::string> text);
  bool filled();
  std::optional<std::string> get();

 private:
  std::mutex mu_;
  bool filled_ = false;
  bool missed_ = false;
  std::optional<std::string> text_;
};

// One page's bounded queue of serialized events. Only its stream task reads it, either blocking
// (popUntil) or asynchronously: armWake() asks for one call of the waker on the next push or close.
//
// A coalescing queue holds at most one waiting Latest per key: a newer one takes the place of
// the one still waiting, so the page gets the newest version at the place of the first; every
// other event keeps its order. Capacity counts waiting events, so a replacement never drops.
// The bytes of waiting plain events are bounded too: a page that stops reading during a flood of
// long lines is dropped before it holds more than kByteCapacity.
class ClientQueue : public std::enable_shared_from_this<ClientQueue> {
 public:
  static constexpr size_t kCapacity = 8192;
  static constexpr size_t kByteCapacity = 16 << 20;
  explicit ClientQueue(size_t capacity = kCapacity, bool coalesce = true, size_t byteCapacity = kByteCapacity)
      : capacity_(capacity), byteCapacity_(byteCapacity), coalesce_(coalesce) {}

  // False when full or closed; never waits.
  bool tryPush(Event ev);
  // For coalescing queues only; false when full or closed.
  bool tryPushLatest(LatestPtr ev);
  bool coalesces() const { return coalesce_; }
  // Waits until an event arrives, the queue closes, or the deadline passes.
  // Returns none on close or time-out; `closed()` tells which.
  std::optional<Event> popUntil(std::chrono::steady_clock::time_point deadline);
  std::optional<Event> tryPop();
  // Appends up to `max` waiting events to `out`, taking the lock once; the number appended.
  size_t tryPopMany(std::vector<Event>& out, size_t max);
  void close();
  bool closed() const;
  size_t size() const;

  // The waker runs on the pushing (or closing) thread, outside the queue's lock, and must not
  // block: an asynchronous reader posts its own wake-up to its executor from it.
  void setWaker(std::function<void()> waker);
  // Arms the waker for the next push or close; false (nothing armed) when an event is already
  // waiting or the queue is closed, so the reader goes on reading instead of waiting.
  bool armWake();

 private:
  struct Item {
    Event ev;          // a plain event, or
    LatestPtr latest;  // one built when taken
  };
  void wake(std::unique_lock<std::mutex>& lk);
  friend class WakeBatch;
  // Runs the waker if it is still armed; called when the batch that held the wake-up ends.
  void wakeDeferred();
  // Takes the first item; the caller holds the lock and has checked that there is one.
  Item takeLocked();
  // Turns a taken item into bytes, outside the lock; none when a Latest has nothing to send.
  static std::optional<Event> resolve(const Item& item);

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  uint64_t head_ = 0;  // position number of items_.front()
  std::unordered_map<std::string, uint64_t> latestAt_;  // key -> position of its waiting Latest
  size_t capacity_;
  const size_t byteCapacity_;
  size_t bytes_ = 0;  // of the waiting plain events
  const bool coalesce_;
  bool closed_ = false;
  bool armed_ = false;
  bool deferred_ = false;  // a WakeBatch will run the waker
  std::function<void()> waker_;
};

// While one lives on a thread, the asynchronous readers woken by that thread's pushes are woken
// once, when it ends: a burst of lines read together costs each page one wake-up instead of one
// per event. It must not outlive a suspension point of a coroutine (other work on the thread
// would join its batch).
class WakeBatch {
 public:
  WakeBatch();
  ~WakeBatch();
  WakeBatch(const WakeBatch&) = delete;
  WakeBatch& operator=(const WakeBatch&) = delete;

  // The batch of this thread, if any; queues add themselves to it.
  static WakeBatch* current();
  void add(std::shared_ptr<ClientQueue> q) { queues_.push_back(std::move(q)); }

 private:
  WakeBatch* outer_;
  std::vector<std::shared_ptr<ClientQueue>> queues_;
};

using ClientPtr = std::shared_ptr<ClientQueue>;

class Hub {
 public:
  using Clock = std::chrono::steady_clock;
  Hub();

  void emit(const nlohmann::json& event);
  // An event already serialized (event_text.h).
  void emitText(std::string text);
  // An event of which only the newest version matters (see Latest). `key` names what it
  // describes. `now` builds it at once, with the caller's locks held, for queues that keep
  // every version; `later` builds it for coalescing queues when their reader takes it.
  void emitLatest(std::string key, const std::function<nlohmann::json()>& now, Latest::Build later);
  // The text of a Latest again, for coalescing queues only: it takes the place of one still
  // waiting there, or joins the end where the waiting one was already taken.
  void refreshLatest(std::string key, std::string text);
  // Pages coalesce; a queue that must see every version (a test recording events) does not.
  ClientPtr add(size_t capacity = ClientQueue::kCapacity, bool coalesce = true,
                size_t byteCapacity = ClientQueue::kByteCapacity);
  void remove(const ClientPtr& q);
  Clock::duration idleFor() const;
  size_t clientCount() const;

  // Serializes one event; bytes that are not valid UTF-8 are replaced, never dropped.
  static std::optional<std::string> serialize(const nlohmann::json& event);

 private:
  // Pushes to every client, dropping the ones that are full; the caller holds mu_.
  template <typename Push>
  void pushAllLocked(Push push);

  mutable std::mutex mu_;
  std::set<ClientPtr> clients_;
  bool everHad_ = false;
  Clock::time_point lastSeen_;
};

}  // namespace vesk::events
