/*
 * Provides the per-connection helpers every route uses: a deadline timer that closes the socket
 * when an operation overruns, answer writing, body reading through a caller's sink in fixed-size
 * chunks, and a lingering close. Each socket read or write is bracketed by arm() and disarm(), so
 * a stalled peer ends in close(), which makes the pending operation fail. readBody wraps a plain
 * sink and hands off to readBodyAwaiting. Outcomes that leave body bytes unread set
 * closeAfterAnswer, so the session does not parse those bytes as the next request.
 */
#include "app/http_conn.h"
#include "net/await.h"
#include "net/abort_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

namespace vesk::app {

namespace {
using net::kAwait;
constexpr auto kLinger = std::chrono::milliseconds(1000);
// lingerClose stops draining after 4 MiB even if its one-second deadline has not passed.
constexpr size_t kLingerBytes = 4 << 20;
}  // namespace

// deadline_ takes the socket's executor; this works because socket is declared before deadline_
// and so is initialized first.
HttpConn::HttpConn(tcp::socket s) : socket(std::move(s)), deadline_(socket.get_executor()) {}

// admit() compares `since` to find the connection that has waited longest in its phase.
void HttpConn::setPhase(Phase p) {
  phase = p;
  since = Clock::now();
}

void HttpConn::arm(std::chrono::milliseconds d) {
  // A handler from an earlier arm can still run without an error if its timer had already expired;
  // the generation check makes it a no-op. Example: arm gives gen 1, disarm raises armed_ to 2,
  // and the late handler sees 2 != 1. The handler holds shared_from_this, so the connection must
  // be owned by a shared_ptr.
  const uint64_t gen = ++armed_;
  deadline_.expires_after(d);
  deadline_.async_wait([self = shared_from_this(), gen](error_code ec) {
    if (!ec && self->armed_ == gen) self->close();
  });
}

void HttpConn::disarm() {
  ++armed_;
  deadline_.cancel();
}

void HttpConn::close() {
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  net::abortSocket(socket);
  deadline_.cancel();
}

Answer makeAnswer(unsigned version, http::status status, std::string body, std::string_view contentType) {
  Answer a{status, version};
  a.set(http::field::content_type, contentType);
  a.body() = std::move(body);
  a.prepare_payload();
  return a;
}

asio::awaitable<bool> HttpConn::write(Answer& answer, std::chrono::milliseconds d) {
  // This only ever turns keep-alive off.
  answer.keep_alive(answer.keep_alive() && !closeAfterAnswer);
  arm(d);
  auto [ec, n] = co_await http::async_write(socket, answer, kAwait);
  disarm();
  co_return !ec;
}

asio::awaitable<BodyRead> HttpConn::readBody(RequestParser& parser, uint64_t limit, std::chrono::milliseconds d,
                                             const std::function<bool(std::string_view)>& sink) {
  // Named, not a temporary of the co_await expression (see App::onNetwork).
  const AwaitingSink awaiting = [&sink](std::string_view b) -> asio::awaitable<bool> { co_return sink(b); };
  co_return co_await readBodyAwaiting(parser, limit, d, awaiting);
}

asio::awaitable<BodyRead> HttpConn::readBodyAwaiting(RequestParser& parser, uint64_t limit,
                                                     std::chrono::milliseconds d, const AwaitingSink& sink) {
  // The header may already have carried the whole body, or there was no body.
  if (parser.is_done()) co_return BodyRead::Complete;
  // Refused before anything is read and before any 100 Continue, so the client is never asked to
  // send it.
  if (auto len = parser.content_length(); len && *len > limit) {
    closeAfterAnswer = true;
    co_return BodyRead::TooLarge;
  }
  // A client that waits for leave to send its body gets it now.
  if (parser.get()[http::field::expect] == "100-continue") {
    static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    arm(d);
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(kContinue), kAwait);
    disarm();
    if (ec) co_return BodyRead::Failed;
  }
  // With buffer_body the parser writes into data and lowers size by what it wrote: with 16384
  // offered and 10000 left, got is 6384.
  auto chunk = std::make_unique<char[]>(kBodyChunk);
  uint64_t total = 0;
  while (!parser.is_done()) {
    auto& body = parser.get().body();
    body.data = chunk.get();
    body.size = kBodyChunk;
    arm(d);
    auto [ec, n] = co_await http::async_read_some(socket, buffer, parser, kAwait);
    disarm();
    // need_buffer only means the chunk is full; the loop offers a fresh one.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      closeAfterAnswer = true;
      co_return BodyRead::Failed;
    }
    const size_t got = kBodyChunk - parser.get().body().size;
    total += got;
    // Counted as bytes arrive, so the limit also holds for bodies that announce no length.
    if (total > limit) {
      closeAfterAnswer = true;
      co_return BodyRead::TooLarge;
    }
    if (got > 0 && !co_await sink(std::string_view(chunk.get(), got))) {
      closeAfterAnswer = true;
      co_return BodyRead::Failed;
    }
  }
  co_return BodyRead::Complete;
}

asio::awaitable<void> HttpConn::lingerClose() {
  error_code ec;
  // Sending FIN ends the answer for the client; if shutdown fails, draining is skipped and the
  // socket just closes.
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (!ec) {
    arm(kLinger);
    char drop[4096];
    size_t total = 0;
    while (total < kLingerBytes) {
      auto [rec, n] = co_await socket.async_read_some(asio::buffer(drop), kAwait);
      // Ends on EOF, on any error, or when the deadline closes the socket.
      if (rec) break;
      total += n;
    }
    disarm();
  }
  close();
}

}  // namespace vesk::app
