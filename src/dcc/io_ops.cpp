/*
 * Each socket helper races its operation against a steady timer using asio's awaitable ||
 * operator, which cancels the loser. A timer win is reported as asio::error::timed_out with zero
 * bytes. Signal::wait sleeps on a timer that notify cancels and then reports the flag. openFile
 * selects the wide-character fopen on Windows.
 */
#include "dcc/io_ops.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

namespace vesk::dcc {

using namespace asio::experimental::awaitable_operators;
namespace {
// Operations hand back their error code in a tuple instead of throwing.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
}

asio::awaitable<std::pair<error_code, size_t>> readSome(tcp::socket& s, asio::mutable_buffer b, Millis limit) {
  asio::steady_timer t(s.get_executor(), limit);
  auto r = co_await (s.async_read_some(b, kTuple) || t.async_wait(kTuple));
  // Index 1 means the timer finished first.
  if (r.index() == 1) co_return std::pair<error_code, size_t>{asio::error::timed_out, 0};
  auto [ec, n] = std::get<0>(r);
  co_return std::pair<error_code, size_t>{ec, n};
}

asio::awaitable<std::pair<error_code, size_t>> readExactly(tcp::socket& s, asio::mutable_buffer b, Millis limit) {
  asio::steady_timer t(s.get_executor(), limit);
  // Unlike readSome, this completes only when the whole buffer is filled.
  auto r = co_await (asio::async_read(s, b, kTuple) || t.async_wait(kTuple));
  if (r.index() == 1) co_return std::pair<error_code, size_t>{asio::error::timed_out, 0};
  auto [ec, n] = std::get<0>(r);
  co_return std::pair<error_code, size_t>{ec, n};
}

asio::awaitable<error_code> writeAll(tcp::socket& s, asio::const_buffer b, Millis limit) {
  asio::steady_timer t(s.get_executor(), limit);
  auto r = co_await (asio::async_write(s, b, kTuple) || t.async_wait(kTuple));
  if (r.index() == 1) co_return error_code(asio::error::timed_out);
  co_return std::get<0>(std::get<0>(r));
}

asio::awaitable<error_code> readLine(tcp::socket& s, std::string& buf, size_t max, Millis limit) {
  asio::steady_timer t(s.get_executor(), limit);
  // The dynamic buffer's max caps how far buf may grow.
  auto r = co_await (asio::async_read_until(s, asio::dynamic_buffer(buf, max), '\n', kTuple) ||
                     t.async_wait(kTuple));
  if (r.index() == 1) co_return error_code(asio::error::timed_out);
  co_return std::get<0>(std::get<0>(r));
}

asio::awaitable<bool> Signal::wait(Millis limit) {
  if (set_) co_return true;
  timer_.expires_after(limit);
  // The wait ends at the limit or when notify cancels it. Only set_ says which.
  co_await timer_.async_wait(kTuple);
  co_return set_;
}

std::FILE* openFile(const std::filesystem::path& p, const char* mode) {
#ifdef _WIN32
  // Widened byte by byte, which is enough for ASCII mode strings such as "rb".
  std::wstring m(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(p.c_str(), m.c_str());
#else
  return std::fopen(p.c_str(), mode);
#endif
}

}  // namespace vesk::dcc
