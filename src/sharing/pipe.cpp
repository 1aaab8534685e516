/*
 * Runs the upload pipe in which one task writes and another reads. A waiting side parks on a timer
 * set never to expire, and the other side cancels it. Every wait loop checks its condition again
 * after it wakes.
 */
#include "sharing/pipe.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace vesk::sharing {

namespace {
std::atomic<size_t> gPeak{0};
}

size_t peakPipeBytes() { return gPeak.load(); }

void notePipeBytes(size_t held) {
  size_t seen = gPeak.load();
  // If another thread raised the peak first, compare_exchange_weak loads the new value into
  // `seen`, and the loop stops once `held` is no longer larger.
  while (held > seen && !gPeak.compare_exchange_weak(seen, held)) {
  }
}

Pipe::Pipe(asio::any_io_executor ex, size_t capacity) : wake_(ex), capacity_(capacity) {}

asio::awaitable<void> Pipe::park() {
  wake_.expires_at(asio::steady_timer::time_point::max());
  // as_tuple turns the cancellation that wake() causes into a plain return instead of an
  // exception.
  co_await wake_.async_wait(asio::as_tuple(asio::use_awaitable));
}

void Pipe::wake() { wake_.cancel(); }

asio::awaitable<bool> Pipe::write(std::string bytes) {
  while (!readClosed_ && held_ > 0 && held_ + bytes.size() > capacity_) co_await park();
  if (readClosed_ || writeClosed_) co_return false;
  if (bytes.empty()) co_return true;
  held_ += bytes.size();
  peak_ = std::max(peak_, held_);
  notePipeBytes(held_);
  queue_.push_back(std::move(bytes));
  wake();
  co_return true;
}

void Pipe::closeWrite(std::string error) {
  if (writeClosed_) return;
  writeClosed_ = true;
  error_ = std::move(error);
  wake();
}

asio::awaitable<std::optional<size_t>> Pipe::read(char* out, size_t cap) {
  while (queue_.empty() && !writeClosed_ && !readClosed_) co_await park();
  // Once the writer has closed with an error, reads return none even while bytes are still queued.
  if (readClosed_ || !error_.empty()) co_return std::nullopt;
  if (queue_.empty()) co_return 0;
  size_t n = 0;
  while (n < cap && !queue_.empty()) {
    const std::string& piece = queue_.front();
    const size_t take = std::min(cap - n, piece.size() - front_);
    std::memcpy(out + n, piece.data() + front_, take);
    n += take;
    front_ += take;
    if (front_ == piece.size()) {
      queue_.pop_front();
      front_ = 0;
    }
  }
  held_ -= n;
  wake();
  co_return n;
}

void Pipe::closeRead() {
  readClosed_ = true;
  queue_.clear();
  held_ = 0;
  wake();
}

}  // namespace vesk::sharing
