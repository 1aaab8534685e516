#pragma once
// Counts the file bytes of an upload as they pass and sends `upload` progress events, at most one
// per 250 ms (the first read always sends one).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace vesk::events {
class Hub;
}

namespace vesk::sharing {

class ProgressReader {
 public:
  ProgressReader(events::Hub& hub, std::string id, int64_t total) : hub_(hub), id_(std::move(id)), total_(total) {}

  // `count` more bytes were read from the page's file part.
  void add(size_t count);
  // The final event: sent and total both the announced size.
  void finish();
  int64_t sent() const { return n_.load(); }

 private:
  events::Hub& hub_;
  const std::string id_;
  const int64_t total_;
  std::atomic<int64_t> n_{0};
  std::chrono::steady_clock::time_point last_{};
};

inline constexpr std::chrono::milliseconds kProgressInterval{250};

}  // namespace vesk::sharing
