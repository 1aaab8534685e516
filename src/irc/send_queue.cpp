/*
 * Keeps the pace as a token bucket: refill() turns elapsed whole intervals into credit before
 * take() or nextAt() reads it. take() serves urgent lines first, spending a credit only if one is
 * left, then waiting lines at one credit each.
 */
#include "irc/send_queue.h"

#include <algorithm>

namespace vesk::irc {

void SendQueue::refill(Clock::time_point now) {
  if (credit_ >= pace_.burst) {
    since_ = now;
    return;
  }
  // A zero or negative interval means no pacing, so the bucket is always full.
  if (pace_.interval.count() <= 0) {
    credit_ = pace_.burst;
    since_ = now;
    return;
  }
  // With a 2000 ms interval and 5 s elapsed, gained is 2 and since_ moves on 4 s, so the spare
  // second counts toward the next credit.
  const auto gained = (now - since_) / pace_.interval;
  if (gained <= 0) return;
  credit_ = std::min(pace_.burst, credit_ + static_cast<size_t>(gained));
  // Keep the part of an interval already served unless the bucket is full again.
  since_ = credit_ >= pace_.burst ? now : since_ + gained * pace_.interval;
}

std::optional<Outgoing> SendQueue::take(Clock::time_point now) {
  refill(now);
  if (!urgent_.empty()) {
    Outgoing o = std::move(urgent_.front());
    urgent_.pop_front();
    // A reply still counts against the server's budget, but never waits for it.
    if (credit_ > 0) {
      if (credit_ == pace_.burst) since_ = now;
      --credit_;
    }
    return o;
  }
  if (waiting_.empty() || credit_ == 0) return std::nullopt;
  // Spending from a full bucket starts the refill interval now, not at some older time.
  if (credit_ == pace_.burst) since_ = now;
  --credit_;
  Outgoing o = std::move(waiting_.front());
  waiting_.pop_front();
  return o;
}

std::optional<SendQueue::Clock::time_point> SendQueue::nextAt(Clock::time_point now) {
  if (!urgent_.empty()) return now;
  if (waiting_.empty()) return std::nullopt;
  refill(now);
  if (credit_ > 0) return now;
  // With no credit, the next credit is due one interval after since_.
  return since_ + pace_.interval;
}

size_t SendQueue::cancel(const std::string& win) {
  const size_t before = waiting_.size();
  std::erase_if(waiting_, [&](const Outgoing& o) { return o.win == win; });
  return before - waiting_.size();
}

size_t SendQueue::waiting(const std::string& win) const {
  return static_cast<size_t>(std::count_if(waiting_.begin(), waiting_.end(),
                                           [&](const Outgoing& o) { return o.win == win; }));
}

void SendQueue::reset() {
  urgent_.clear();
  waiting_.clear();
  credit_ = pace_.burst;
  since_ = {};
}

}  // namespace vesk::irc
