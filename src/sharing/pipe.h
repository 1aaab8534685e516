#pragma once
// A bounded byte pipe between two tasks on one single-threaded executor: the upload's producer
// (the page's file part) writes, the request to the sharing server reads. A full pipe makes the
// writer wait, so the file never gathers in memory; either side can close it with a reason.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "net/asio.h"

namespace vesk::sharing {

class Pipe {
 public:
  // `capacity`: the bytes it holds before a writer waits (a single larger write is let in alone).
  Pipe(asio::any_io_executor ex, size_t capacity);

  // Queues the bytes, waiting for room; false once the reader has closed.
  asio::awaitable<bool> write(std::string bytes);
  // No more bytes: the end when `error` is empty, else a failure the reader sees.
  void closeWrite(std::string error = {});
  // Up to `cap` bytes: the count, 0 at the end, none on the writer's failure or a closed reader.
  asio::awaitable<std::optional<size_t>> read(char* out, size_t cap);
  // The reader gives up; a waiting or later write returns false.
  void closeRead();

  const std::string& error() const { return error_; }
  // The most bytes it has held at once.
  size_t peak() const { return peak_; }

 private:
  asio::awaitable<void> park();
  void wake();

  asio::steady_timer wake_;  // the one waiting side parks on it; the other cancels it
  std::deque<std::string> queue_;
  size_t front_ = 0;  // bytes of queue_.front() already read
  size_t held_ = 0;
  size_t peak_ = 0;
  const size_t capacity_;
  bool writeClosed_ = false, readClosed_ = false;
  std::string error_;
};

// The most bytes any upload pipe of this process has held at once.
size_t peakPipeBytes();
void notePipeBytes(size_t held);

}  // namespace vesk::sharing
