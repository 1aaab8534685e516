#include "support/event_capture.h"

#include <atomic>

namespace vesk::test {

namespace {
// Far above a page's limit: a busy test must never see its capture dropped as a slow page.
// It keeps every version of a member list, where a page keeps only the newest.
constexpr size_t kCaptureCapacity = size_t{1} << 20;

constexpr const char* kBarrierType = "test-barrier";

// A string field of an object, or "" when absent or of another type.
std::string strField(const nlohmann::json& e, const char* name) {
  if (!e.is_object()) return {};
  auto it = e.find(name);
  return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

EventCapture::EventCapture(vesk::events::Hub& hub) : hub_(hub), queue_(hub.add(kCaptureCapacity, /*coalesce=*/false)) {
  reader_ = std::thread([this] { run(); });
}

EventCapture::~EventCapture() {
  hub_.remove(queue_);  // closes the queue; the reader takes what is left and stops
  queue_->close();      // in case the hub had already dropped it
  reader_.join();
}

void EventCapture::run() {
  for (;;) {
    auto ev = queue_->popUntil(std::chrono::steady_clock::now() + 1s);
    if (!ev) {
      if (queue_->closed()) return;
      continue;
    }
    auto j = nlohmann::json::parse(**ev, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) continue;
    {
      std::lock_guard lk(mu_);
      if (strField(j, "t") == kBarrierType) {
        barriers_.insert(j.value("id", uint64_t{0}));
      } else {
        events_.push_back(std::move(j));
      }
    }
    cv_.notify_all();
  }
}

std::optional<nlohmann::json> EventCapture::waitFor(
    const std::function<bool(const nlohmann::json&)>& pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lk(mu_);
  size_t scanned = cursor_;
  uint64_t generation = generation_;
  for (;;) {
    for (; scanned < events_.size(); ++scanned) {
      if (pred(events_[scanned])) {
        cursor_ = scanned + 1;
        return events_[scanned];
      }
    }
    if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && scanned == events_.size()) {
      return std::nullopt;
    }
    if (generation != generation_) {  // clear() ran while we waited
      generation = generation_;
      scanned = cursor_;
    }
  }
}

std::optional<nlohmann::json> EventCapture::waitForType(const std::string& t,
                                                        std::chrono::milliseconds timeout) {
  return waitFor([&](const nlohmann::json& e) { return strField(e, "t") == t; }, timeout);
}

std::optional<nlohmann::json> EventCapture::waitForLine(const std::string& key,
                                                        const std::string& text,
                                                        std::chrono::milliseconds timeout) {
  return waitFor(
      [&](const nlohmann::json& e) {
        if (strField(e, "t") != "line" || strField(e, "key") != key) return false;
        auto line = e.find("line");
        return line != e.end() && strField(*line, "text") == text;
      },
      timeout);
}

bool EventCapture::barrier(std::chrono::milliseconds timeout) {
  // Ids are unique across captures, since every capture on the hub sees every marker.
  static std::atomic<uint64_t> nextId{0};
  const uint64_t id = ++nextId;
  hub_.emit({{"t", kBarrierType}, {"id", id}});
  std::unique_lock lk(mu_);
  const bool seen = cv_.wait_for(lk, timeout, [&] { return barriers_.count(id) > 0; });
  barriers_.erase(id);
  return seen;
}

std::vector<nlohmann::json> EventCapture::all() const {
  std::lock_guard lk(mu_);
  return events_;
}

std::vector<nlohmann::json> EventCapture::ofType(const std::string& t) const {
  std::lock_guard lk(mu_);
  std::vector<nlohmann::json> out;
  for (const auto& e : events_) {
    if (strField(e, "t") == t) out.push_back(e);
  }
  return out;
}

void EventCapture::clear() {
  barrier();
  std::lock_guard lk(mu_);
  events_.clear();
  cursor_ = 0;
  ++generation_;
}

}  // namespace vesk::test
