/*
 * Fans serialized events out to a set of per-page ClientQueues, all guarded by the hub's mutex. A
 * queue that refuses a push because it is full, over its byte bound or closed is closed and
 * removed, so emitting never waits on a slow page. A queue holds plain events, plus Latest items
 * that are built once, by whichever reader takes them first, outside any queue lock. An
 * asynchronous reader calls armWake, then gets one waker call. While a WakeBatch lives on the
 * pushing thread, that call is put off until the batch is destroyed.
 */
#include "events/hub.h"

#include <algorithm>
#include <utility>

namespace vesk::events {

Event Latest::get() {
  // The lock makes concurrent readers wait for a single build rather than run `build_` twice.
  std::lock_guard lk(mu_);
  if (!built_) {
    built_ = true;
    auto text = build_();
    build_ = nullptr;  // let go of what it held
    // A build that returns none leaves `bytes_` null, and resolve then skips the item.
    if (text) bytes_ = std::make_shared<const std::string>(std::move(*text));
  }
  return bytes_;
}

bool TextCell::fill(std::optional<std::string> text) {
  std::lock_guard lk(mu_);
  filled_ = true;
  text_ = std::move(text);
  // Only the first fill can return true: once `filled_` is set, get no longer marks a miss.
  return std::exchange(missed_, false);
}

bool TextCell::filled() {
  std::lock_guard lk(mu_);
  return filled_;
}

std::optional<std::string> TextCell::get() {
  std::lock_guard lk(mu_);
  if (!filled_) missed_ = true;
  return text_;
}

bool ClientQueue::tryPush(Event ev) {
  std::unique_lock lk(mu_);
  // bytes_ never exceeds byteCapacity_, so the subtraction cannot underflow. With 15 MiB waiting
  // under the 16 MiB bound, a 2 MiB event is refused.
  if (closed_ || items_.size() >= capacity_ || ev->size() > byteCapacity_ - bytes_) return false;
  bytes_ += ev->size();
  items_.push_back({std::move(ev), nullptr});
  wake(lk);
  return true;
}

bool ClientQueue::tryPushLatest(LatestPtr ev) {
  std::unique_lock lk(mu_);
  if (closed_) return false;
  if (auto it = latestAt_.find(ev->key()); it != latestAt_.end()) {
    // The stored position minus head_ gives the deque index: with head_ 100 and position 103, the
    // item is items_[3]. The count does not change, so no capacity check is needed.
    items_[it->second - head_].latest = std::move(ev);
    return true;  // the reader already has an item waiting: nothing to wake
  }
  if (items_.size() >= capacity_) return false;
  latestAt_.emplace(ev->key(), head_ + items_.size());
  items_.push_back({nullptr, std::move(ev)});
  wake(lk);
  return true;
}

namespace {
// Points at this thread's innermost WakeBatch; nested batches chain through outer_.
thread_local WakeBatch* tlBatch = nullptr;
}  // namespace

WakeBatch::WakeBatch() : outer_(std::exchange(tlBatch, this)) {}

WakeBatch::~WakeBatch() {
  // The outer batch is restored first, so pushes made by the wakers join it instead of this ending
  // batch.
  tlBatch = outer_;
  for (auto& q : queues_) q->wakeDeferred();
}

WakeBatch* WakeBatch::current() { return tlBatch; }

// Called with the lock held; releases it.
void ClientQueue::wake(std::unique_lock<std::mutex>& lk) {
  std::function<void()> fn;
  // A closed queue wakes at once, even when a batch already holds its wake-up. weak_from_this only
  // locks for a queue owned by a shared_ptr; otherwise it falls back to waking now. Disarming
  // makes one armWake give at most one waker call.
  if (armed_ && waker_ && (!deferred_ || closed_)) {
    auto* batch = closed_ ? nullptr : WakeBatch::current();
    auto self = batch ? weak_from_this().lock() : nullptr;
    if (self) {
      deferred_ = true;
      batch->add(std::move(self));
    } else {
      armed_ = false;
      fn = waker_;
    }
  }
  // Unlocking before notifying and running the waker lets the waker lock or push again without
  // deadlocking on mu_.
  lk.unlock();
  cv_.notify_all();
  if (fn) fn();
}

void ClientQueue::wakeDeferred() {
  std::unique_lock lk(mu_);
  deferred_ = false;
  // If the reader found events on its own and nothing was armed again, the deferred wake-up does
  // nothing.
  if (!armed_ || !waker_) return;
  armed_ = false;
  auto fn = waker_;
  lk.unlock();
  fn();
}

void ClientQueue::setWaker(std::function<void()> waker) {
  std::lock_guard lk(mu_);
  waker_ = std::move(waker);
}

bool ClientQueue::armWake() {
  std::lock_guard lk(mu_);
  if (closed_ || !items_.empty()) return false;
  armed_ = true;
  return true;
}

ClientQueue::Item ClientQueue::takeLocked() {
  Item item = std::move(items_.front());
  items_.pop_front();
  // head_ advances with every take, so the positions stored for the other waiting Latests stay
  // valid. Erasing this key makes the next push of it join at the end.
  ++head_;
  if (item.latest) latestAt_.erase(item.latest->key());
  if (item.ev) bytes_ -= item.ev->size();
  return item;
}

std::optional<Event> ClientQueue::resolve(const Item& item) {
  if (item.ev) return item.ev;
  if (auto bytes = item.latest->get()) return bytes;
  return std::nullopt;
}

std::optional<Event> ClientQueue::popUntil(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    std::unique_lock lk(mu_);
    // A Latest that resolves to none is skipped and the wait resumes with the same deadline, so
    // the total wait is still bounded.
    cv_.wait_until(lk, deadline, [&] { return closed_ || !items_.empty(); });
    // A closed queue still hands out what it holds; the page sees those events before its stream ends.
    if (items_.empty()) return std::nullopt;
    Item item = takeLocked();
    lk.unlock();
    if (auto ev = resolve(item)) return ev;
  }
}

std::optional<Event> ClientQueue::tryPop() {
  for (;;) {
    std::unique_lock lk(mu_);
    if (items_.empty()) return std::nullopt;
    Item item = takeLocked();
    lk.unlock();
    if (auto ev = resolve(item)) return ev;
  }
}

// Items are taken under one lock and resolved outside it. The count returned can be smaller than
// the number taken when a Latest had nothing to send.
size_t ClientQueue::tryPopMany(std::vector<Event>& out, size_t max) {
  std::vector<Item> taken;
  {
    std::lock_guard lk(mu_);
    const size_t n = std::min(max, items_.size());
    taken.reserve(n);
    for (size_t i = 0; i < n; ++i) taken.push_back(takeLocked());
  }
  const size_t before = out.size();
  for (const auto& item : taken)
    if (auto ev = resolve(item)) out.push_back(std::move(*ev));  // member lists are built here, unlocked
  return out.size() - before;
}

void ClientQueue::close() {
  std::unique_lock lk(mu_);
  closed_ = true;
  // Closing wakes any blocked popUntil through the condition variable and fires an armed waker at
  // once.
  wake(lk);
}

bool ClientQueue::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

size_t ClientQueue::size() const {
  std::lock_guard lk(mu_);
  return items_.size();
}

Hub::Hub() : lastSeen_(Clock::now()) {}

std::optional<std::string> Hub::serialize(const nlohmann::json& event) {
  try {
    // The replace handler keeps invalid UTF-8 from throwing; any other exception gives none and
    // the event is dropped.
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

template <typename Push>
void Hub::pushAllLocked(Push push) {
  // Erasing while iterating: erase returns the next position, so no client is skipped.
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (push(**it)) {
      ++it;
    } else {
      (*it)->close();
      it = clients_.erase(it);
    }
  }
}

void Hub::emit(const nlohmann::json& event) {
  if (auto text = serialize(event)) emitText(std::move(*text));
}

void Hub::emitText(std::string text) {
  auto ev = std::make_shared<const std::string>(std::move(text));
  std::lock_guard lk(mu_);
  pushAllLocked([&](ClientQueue& q) { return q.tryPush(ev); });
}

void Hub::emitLatest(std::string key, const std::function<nlohmann::json()>& now, Latest::Build later) {
  std::lock_guard lk(mu_);
  LatestPtr lazy;
  Event eager;
  bool built = false;
  // One Latest is shared by all coalescing queues. `now()` runs at most once, and only when some
  // queue keeps every version.
  pushAllLocked([&](ClientQueue& q) {
    if (q.coalesces()) {
      if (!lazy) lazy = std::make_shared<Latest>(key, std::move(later));
      return q.tryPushLatest(lazy);
    }
    if (!built) {
      built = true;
      if (auto text = serialize(now())) eager = std::make_shared<const std::string>(std::move(*text));
    }
    return !eager || q.tryPush(eager);  // an event that cannot be serialized is dropped, as by emit
  });
}

void Hub::refreshLatest(std::string key, std::string text) {
  std::lock_guard lk(mu_);
  LatestPtr ready;
  pushAllLocked([&](ClientQueue& q) {
    // Queues that keep every version take no refresh and stay connected.
    if (!q.coalesces()) return true;
    // Created once, so `text` is moved into the lambda only a single time, however many queues
    // there are.
    if (!ready) ready = std::make_shared<Latest>(key, [text = std::move(text)] { return std::optional(text); });
    return q.tryPushLatest(ready);
  });
}

ClientPtr Hub::add(size_t capacity, bool coalesce, size_t byteCapacity) {
  auto q = std::make_shared<ClientQueue>(capacity, coalesce, byteCapacity);
  std::lock_guard lk(mu_);
  clients_.insert(q);
  everHad_ = true;
  return q;
}

void Hub::remove(const ClientPtr& q) {
  std::lock_guard lk(mu_);
  // Only a queue that was still in the set is closed. lastSeen_ is updated either way.
  if (clients_.erase(q) > 0) q->close();
  lastSeen_ = Clock::now();
}

Hub::Clock::duration Hub::idleFor() const {
  std::lock_guard lk(mu_);
  // Zero while any page is open or before the first page ever came. Otherwise it is the time since
  // the last remove.
  if (!clients_.empty() || !everHad_) return Clock::duration::zero();
  return Clock::now() - lastSeen_;
}

size_t Hub::clientCount() const {
  std::lock_guard lk(mu_);
  return clients_.size();
}

}  // namespace vesk::events
