// Socket reads and writes with a time limit each, a wake-up signal, and disk work handed to the
// DCC job thread (the network thread never waits on the disk). Network thread only.
#pragma once
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "dcc/dcc.h"

namespace vesk::dcc {

using Millis = std::chrono::milliseconds;

// A failed or timed-out (asio::error::timed_out) operation gives its error.
asio::awaitable<std::pair<error_code, size_t>> readSome(tcp::socket& s, asio::mutable_buffer b, Millis limit);
asio::awaitable<std::pair<error_code, size_t>> readExactly(tcp::socket& s, asio::mutable_buffer b, Millis limit);
asio::awaitable<error_code> writeAll(tcp::socket& s, asio::const_buffer b, Millis limit);
// Appends to buf up to and including the next "\n"; a buffer at `max` without one gives
// asio::error::not_found with the bytes left in buf.
asio::awaitable<error_code> readLine(tcp::socket& s, std::string& buf, size_t max, Millis limit);

// Set once; a waiter wakes when it is set or its limit passes.
class Signal {
 public:
  explicit Signal(asio::io_context& io) : timer_(io, Clock::time_point::max()) {}
  void notify() {
    set_ = true;
    timer_.cancel();
  }
  bool isSet() const { return set_; }
  asio::awaitable<bool> wait(Millis limit);

 private:
  asio::steady_timer timer_;
  bool set_ = false;
};

// Runs fn on the DCC job thread and resumes the caller on the network thread with its result.
// Not a coroutine itself. g++ 12 miscompiles lambdas with captures made inside a coroutine, so
// jobs are built by ordinary functions, kept in a named local and passed by reference.
template <typename T>
asio::awaitable<T> onDisk(Registry& r, const std::function<T()>& job) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
      [&r, fn = job](auto handler) mutable {
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        auto ex = asio::get_associated_executor(*h, r.env.io.get_executor());
        r.disk.post([h, ex, fn = std::move(fn)]() mutable {
          T v{};
          try {
            v = fn();
          } catch (...) {
          }
          asio::post(ex, [h, v = std::move(v)]() mutable { (*h)(std::move(v)); });
        });
      },
      asio::use_awaitable);
}

// A path from UTF-8 text on every platform.
inline std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

// fopen for a path on every platform (wide names on Windows). Disk.
std::FILE* openFile(const std::filesystem::path& p, const char* mode);

// The size of one read from a file or a socket, and of one disk job.
constexpr size_t kBlock = 65536;

// A file opened by a disk job, or why it could not be.
struct Opened {
  std::FILE* f = nullptr;
  std::string error;
};

// The transfer's state, read under its lock.
inline std::string stateOf(const DccPtr& d) {
  std::lock_guard lk(d->mu);
  return d->State;
}

}  // namespace vesk::dcc
