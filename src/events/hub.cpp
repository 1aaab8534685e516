#include "events/hub.h"

namespace vesk::events {

bool ClientQueue::tryPush(Event ev) {
  std::unique_lock lk(mu_);
  if (closed_ || items_.size() >= capacity_) return false;
  items_.push_back(std::move(ev));
  wake(lk);
  return true;
}

// Called with the lock held; releases it.
void ClientQueue::wake(std::unique_lock<std::mutex>& lk) {
  std::function<void()> fn;
  if (armed_ && waker_) {
    armed_ = false;
    fn = waker_;
  }
  lk.unlock();
  cv_.notify_all();
  if (fn) fn();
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

std::optional<Event> ClientQueue::popUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lk(mu_);
  cv_.wait_until(lk, deadline, [&] { return closed_ || !items_.empty(); });
  // A closed queue still hands out what it holds; the page sees those events before its stream ends.
  if (items_.empty()) return std::nullopt;
  Event ev = std::move(items_.front());
  items_.pop_front();
  return ev;
}

std::optional<Event> ClientQueue::tryPop() {
  std::lock_guard lk(mu_);
  if (items_.empty()) return std::nullopt;
  Event ev = std::move(items_.front());
  items_.pop_front();
  return ev;
}

void ClientQueue::close() {
  std::unique_lock lk(mu_);
  closed_ = true;
  wake(lk);
}

bool ClientQueue::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

Hub::Hub() : lastSeen_(Clock::now()) {}

std::optional<std::string> Hub::serialize(const nlohmann::json& event) {
  try {
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void Hub::emit(const nlohmann::json& event) {
  auto text = serialize(event);
  if (!text) return;
  auto ev = std::make_shared<const std::string>(std::move(*text));
  std::lock_guard lk(mu_);
  for (auto it = clients_.begin(); it != clients_.end();) {
    if ((*it)->tryPush(ev)) {
      ++it;
    } else {
      (*it)->close();
      it = clients_.erase(it);
    }
  }
}

ClientPtr Hub::add(size_t capacity) {
  auto q = std::make_shared<ClientQueue>(capacity);
  std::lock_guard lk(mu_);
  clients_.insert(q);
  everHad_ = true;
  return q;
}

void Hub::remove(const ClientPtr& q) {
  std::lock_guard lk(mu_);
  if (clients_.erase(q) > 0) q->close();
  lastSeen_ = Clock::now();
}

Hub::Clock::duration Hub::idleFor() const {
  std::lock_guard lk(mu_);
  if (!clients_.empty() || !everHad_) return Clock::duration::zero();
  return Clock::now() - lastSeen_;
}

size_t Hub::clientCount() const {
  std::lock_guard lk(mu_);
  return clients_.size();
}

}  // namespace vesk::events
