/*
 * Throttles upload progress events by the time since the last one sent.
 */
#include "sharing/progress.h"

#include "events/events.h"
#include "events/hub.h"

namespace vesk::sharing {

void ProgressReader::add(size_t count) {
  const int64_t n = n_.fetch_add(static_cast<int64_t>(count)) + static_cast<int64_t>(count);
  const auto now = std::chrono::steady_clock::now();
  // last_ starts at the zero time point, so the first call always emits. After that, a call 250 ms
  // or less after the last event only adds to the count.
  if (last_ != std::chrono::steady_clock::time_point{} && now - last_ <= kProgressInterval) return;
  last_ = now;
  hub_.emit(events::upload(id_, n, total_));
}

void ProgressReader::finish() { hub_.emit(events::upload(id_, total_, total_)); }

}  // namespace vesk::sharing
