#pragma once
// One page-side HTTP connection on the server's io_context: the socket, its bounded read buffer,
// a deadline that closes the socket when it passes, and the reads and writes every route uses.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/asio.h"

namespace vesk::app {

namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Request line and each header line: 8 KiB; the whole header: 64 KiB.
inline constexpr size_t kMaxHeaderLine = 8 << 10;
inline constexpr size_t kMaxHeader = 64 << 10;
// Bytes read ahead of the parser: a whole header plus the start of a body.
inline constexpr size_t kMaxBuffered = kMaxHeader + (16 << 10);
// Bodies are read through this much memory at a time.
inline constexpr size_t kBodyChunk = 16 << 10;

using RequestParser = http::request_parser<http::buffer_body>;
using Answer = http::response<http::string_body>;

enum class Phase {
  Waiting,    // for a request header: the first bytes or the rest of them
  Busy,       // reading a body, running an operation or writing an answer
  Streaming,  // an event stream between its writes
};

enum class BodyRead { Complete, TooLarge, Failed };

// Takes the body's bytes and may wait before the next read (backpressure); false stops the read.
using AwaitingSink = std::function<asio::awaitable<bool>(std::string_view)>;

class HttpConn : public std::enable_shared_from_this<HttpConn> {
 public:
  explicit HttpConn(tcp::socket socket);

  tcp::socket socket;
  beast::flat_buffer buffer{kMaxBuffered};
  Phase phase = Phase::Waiting;
  Clock::time_point since = Clock::now();  // when the phase began
  bool closeAfterAnswer = false;           // the request's body was left unread
  // Has passed a route's token check: a local process without the token never gets it closed.
  bool trusted = false;
  std::function<void()> interrupt;         // set by an event stream: wakes it to see the server stop

  void setPhase(Phase p);
  // The socket closes when `d` passes before disarm() or the next arm().
  void arm(std::chrono::milliseconds d);
  void disarm();
  void close();

  // Writes the answer with the deadline `d`; keep-alive unless closeAfterAnswer. False on failure.
  asio::awaitable<bool> write(Answer& answer, std::chrono::milliseconds d);
  // Reads the rest of the body through `sink`, at most `limit` bytes (a larger announced length
  // is refused unread). Each read must make progress within `d`.
  asio::awaitable<BodyRead> readBody(RequestParser& parser, uint64_t limit, std::chrono::milliseconds d,
                                     const std::function<bool(std::string_view)>& sink);
  // The same with a sink that may wait; the socket is not read (and `d` not counted) meanwhile.
  asio::awaitable<BodyRead> readBodyAwaiting(RequestParser& parser, uint64_t limit, std::chrono::milliseconds d,
                                             const AwaitingSink& sink);
  // Ends the connection after an answer whose request body was left unread: stop sending, read
  // and drop what the client still sends for a short while, so it sees the answer rather than
  // a reset, then close.
  asio::awaitable<void> lingerClose();

 private:
  asio::steady_timer deadline_;
  uint64_t armed_ = 0;  // generation of the current deadline
};

// Builds an answer with a body and its Content-Type.
Answer makeAnswer(unsigned version, http::status status, std::string body, std::string_view contentType);
inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

}  // namespace vesk::app
