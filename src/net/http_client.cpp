/*
 * Fetches one http or https address. httpFetch parses it, resolves, connects and, for https,
 * shakes hands with SNI and a name check; exchange then writes the request head and body and reads
 * the answer up to maxBody. A deadline for the whole fetch and a StallWatch re-armed per step both
 * abort the socket, so the waiting step fails and the error names the timer. httpFetchBlocking
 * runs the same coroutine on its own io_context.
 */
#include "net/http_client.h"
#include "net/await.h"
#include "net/abort_socket.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>

namespace vesk::net {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
// Block size for request body reads and response body reads.
constexpr size_t kChunk = 16 << 10;

// hostHeader keeps the authority as written, brackets and port included; host drops the brackets
// for resolving and certificate checks.
struct Url {
  bool tls = false;
  std::string host;  // without brackets
  std::string port;
  std::string target;
  std::string hostHeader;
};

std::optional<Url> parseUrl(const std::string& text) {
  // Spaces and control bytes would break the request line or the Host header.
  if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }))
    return std::nullopt;
  Url u;
  // Only the first eight bytes are lowered, enough for either scheme; the rest keeps its case.
  std::string lower = text.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view rest(text);
  if (lower.rfind("https://", 0) == 0) {
    u.tls = true;
    rest.remove_prefix(8);
  } else if (lower.rfind("http://", 0) == 0) {
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const size_t slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  u.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (u.target[0] != '/') u.target = "/" + u.target;
  // The fragment is never sent.
  if (auto hash = u.target.find('#'); hash != std::string::npos) u.target.erase(hash);
  // Addresses with user info are refused.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  u.hostHeader = std::string(authority);
  // Bracketed form: "[::1]:8080" gives host "::1" and leaves ":8080"; anything but a colon after
  // the bracket is refused.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    u.host = std::string(authority.substr(1, close - 1));
    authority.remove_prefix(close + 1);
    if (!authority.empty() && authority[0] != ':') return std::nullopt;
  } else {
    // Otherwise the host runs to the first colon, and what remains, if anything, starts with it.
    u.host = std::string(authority.substr(0, authority.find(':')));
    authority.remove_prefix(u.host.size());
  }
  // No port means 443 or 80; "h:" leaves an empty port, refused below, as is any non-digit.
  u.port = authority.empty() ? (u.tls ? "443" : "80") : std::string(authority.substr(1));
  if (u.host.empty() || u.port.empty() || u.port.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return u;
}

bool isAddress(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// Closes the socket when one step of the exchange makes no progress within the request's
// stallTimeout, and remembers which step it was.
// A fired wait may already be queued when the step completes; the generation tells it apart.
struct StallWatch {
  // Shared with every pending wait handler, which compares its own generation with gen when it
  // runs.
  struct State {
    uint64_t gen = 0;
    std::string stalled;  // set when it fired
  };
  asio::steady_timer timer;
  std::chrono::milliseconds limit;
  std::function<void()> closeSocket;
  std::shared_ptr<State> state = std::make_shared<State>();

  void arm(const char* what) {
    if (limit.count() <= 0) return;
    // Each arm starts a new generation and restarts the timer; a completion of an earlier wait
    // already queued sees a stale g and does nothing.
    const uint64_t g = ++state->gen;
    timer.expires_after(limit);
    timer.async_wait([st = state, close = closeSocket, g, what](error_code ec) {
      if (ec || g != st->gen) return;
      st->stalled = what;
      close();
    });
  }
  void disarm() {
    if (limit.count() <= 0) return;
    // Bumping gen as well as cancelling covers a wait that already fired but whose handler has not
    // run yet.
    ++state->gen;
    timer.cancel();
  }
  const std::string& stalled() const { return state->stalled; }
};

constexpr const char* kStalledWrite = "the server stopped reading the request";
constexpr const char* kStalledRead = "the server stopped answering";

// Writes the request and reads the answer over any connected stream.
template <typename Stream>
asio::awaitable<HttpResult> exchange(Stream& stream, const Url& url, HttpRequest& req, StallWatch& watch) {
  HttpResult out;
  // 11 is HTTP/1.1. A method Beast does not know comes back as unknown and is sent as the given
  // text.
  http::request<http::empty_body> head{http::string_to_verb(req.method), url.target, 11};
  if (head.method() == http::verb::unknown) head.method_string(req.method);
  head.set(http::field::host, url.hostHeader);
  for (const auto& [k, v] : req.headers) {
    // A line break in a value would end the header there and start one of the value's choosing.
    if ((k + v).find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      co_return HttpResult{std::nullopt, "a request header contains a line break"};
    head.set(k, v);
  }
  // A known bodySize goes out as Content-Length with the bytes unchanged; otherwise each block is
  // sent as a chunk and a last chunk ends the body.
  const bool hasBody = req.body || req.streamBody;
  if (hasBody) {
    if (req.bodySize) {
      head.content_length(*req.bodySize);
    } else {
      head.chunked(true);
    }
  }
  http::request_serializer<http::empty_body> sr{head};
  watch.arm(kStalledWrite);
  // Only the head goes through the serializer; the body is written by hand below.
  auto [hec, hn] = co_await http::async_write_header(stream, sr, kAwait);
  watch.disarm();
  if (hec) co_return HttpResult{std::nullopt, hec.message()};
  if (hasBody) {
    auto buf = std::make_unique<char[]>(kChunk);
    uint64_t sent = 0;
    for (;;) {
      std::optional<size_t> n;
      if (req.streamBody) {
        // A body source returns nullopt on failure and 0 at its end; streamBody wins when both are
        // set.
        n = co_await req.streamBody(buf.get(), kChunk);
      } else {
        n = req.body(buf.get(), kChunk);
      }
      if (!n) co_return HttpResult{std::nullopt, "the request body could not be read"};
      if (*n == 0) break;
      sent += *n;
      watch.arm(kStalledWrite);
      auto [ec, w] = req.bodySize ? co_await asio::async_write(stream, asio::buffer(buf.get(), *n), kAwait)
                                  : co_await asio::async_write(stream, http::make_chunk(asio::buffer(buf.get(), *n)), kAwait);
      watch.disarm();
      if (ec) co_return HttpResult{std::nullopt, ec.message()};
    }
    // A source that gave fewer or more bytes than announced ends the fetch with an error.
    if (req.bodySize && sent != *req.bodySize) co_return HttpResult{std::nullopt, "the request body has another size than announced"};
    if (!req.bodySize) {
      watch.arm(kStalledWrite);
      auto [ec, w] = co_await asio::async_write(stream, http::make_chunk_last(), kAwait);
      watch.disarm();
      if (ec) co_return HttpResult{std::nullopt, ec.message()};
    }
  }

  // The limit caps the buffer holding the head and unparsed bytes at 64 KiB.
  beast::flat_buffer buffer{64 << 10};
  http::response_parser<http::buffer_body> parser;
  // No body limit in the parser: the loop below stops at maxBody instead.
  parser.body_limit(boost::none);
  watch.arm(kStalledRead);
  auto [rec, rn] = co_await http::async_read_header(stream, buffer, parser, kAwait);
  watch.disarm();
  if (rec) co_return HttpResult{std::nullopt, rec.message()};
  HttpResponse res;
  res.status = parser.get().result_int();
  res.reason = std::string(parser.get().reason());
  auto chunk = std::make_unique<char[]>(kChunk);
  // Each pass lends the parser the block; afterwards body().size is what stayed free, so 10 KiB
  // received leaves 6 KiB and 10 KiB is appended.
  while (!parser.is_done() && res.body.size() < req.maxBody) {
    parser.get().body().data = chunk.get();
    parser.get().body().size = kChunk;
    watch.arm(kStalledRead);
    auto [ec, n] = co_await http::async_read_some(stream, buffer, parser, kAwait);
    watch.disarm();
    // need_buffer only means the block filled before the body ended.
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return HttpResult{std::nullopt, ec.message()};
    res.body.append(chunk.get(), kChunk - parser.get().body().size);
  }
  // The last block can pass maxBody by up to one block; the excess is dropped, and truncated marks
  // a body that did not end.
  if (res.body.size() > req.maxBody) res.body.resize(req.maxBody);
  res.truncated = !parser.is_done();
  out.response = std::move(res);
  co_return out;
}

}  // namespace

asio::awaitable<HttpResult> httpFetch(HttpRequest req) {
  auto url = parseUrl(req.url);
  if (!url) co_return HttpResult{std::nullopt, "not an http or https address: " + req.url};
  auto ex = co_await asio::this_coro::executor;

  ssl::context ctx{ssl::context::tls_client};
  ctx.set_default_verify_paths();
  if (!req.extraCaPem.empty()) {
    error_code ec;
    ctx.add_certificate_authority(asio::buffer(req.extraCaPem), ec);
    if (ec) co_return HttpResult{std::nullopt, "bad certificate authority: " + ec.message()};
  }
  ctx.set_verify_mode(ssl::verify_peer);
  // Shared with the deadline handler so the stream lives as long as that handler holds it.
  auto stream = std::make_shared<ssl::stream<tcp::socket>>(ex, ctx);
  tcp::socket& socket = stream->next_layer();

  // One time limit for the whole exchange: when it passes, the socket closes under every step.
  auto timedOut = std::make_shared<bool>(false);
  asio::steady_timer deadline(ex);
  deadline.expires_after(req.timeout);
  // Aborted (ec set) when the fetch ends first; otherwise it aborts the socket, the pending step
  // completes with an error, and fail reports "timed out".
  deadline.async_wait([stream, timedOut](error_code ec) {
    if (ec) return;
    *timedOut = true;
    abortSocket(stream->next_layer());
  });
  auto fail = [&](const error_code& ec) {
    return HttpResult{std::nullopt, *timedOut ? "timed out" : ec.message()};
  };

  tcp::resolver resolver(ex);
  auto [rec, endpoints] = co_await resolver.async_resolve(url->host, url->port, kAwait);
  // A step that completes after the deadline fired still counts as timed out, and fail then
  // ignores its error.
  if (*timedOut || rec) co_return fail(rec);
  auto [cec, ep] = co_await asio::async_connect(socket, endpoints, kAwait);
  if (*timedOut || cec) co_return fail(cec);

  StallWatch watch{asio::steady_timer(ex), req.stallTimeout, [stream] { abortSocket(stream->next_layer()); }};
  HttpResult result;
  if (url->tls) {
    // SNI is sent only for names, not literal addresses; the verify callback checks the
    // certificate against host.
    if (!isAddress(url->host)) SSL_set_tlsext_host_name(stream->native_handle(), url->host.c_str());
    stream->set_verify_callback(ssl::host_name_verification(url->host));
    // The handshake is watched as a read, so a stall reports that the server stopped answering.
    watch.arm(kStalledRead);
    auto [hec] = co_await stream->async_handshake(ssl::stream_base::client, kAwait);
    watch.disarm();
    if (*timedOut || hec) co_return fail(hec);
    result = co_await exchange(*stream, *url, req, watch);
  } else {
    result = co_await exchange(socket, *url, req, watch);
  }
  deadline.cancel();
  watch.disarm();
  // The deadline may have fired before the cancel; the result is then dropped.
  if (*timedOut) co_return HttpResult{std::nullopt, "timed out"};
  // The stall message replaces the socket error it caused, only when no response came.
  if (!result.response && !watch.stalled().empty()) result.error = watch.stalled();
  error_code ignored;
  socket.close(ignored);
  co_return result;
}

HttpResult httpFetchBlocking(HttpRequest req) {
  asio::io_context io;
  // "not run" stays if the completion handler never runs; an exception inside becomes "internal
  // error".
  HttpResult result{std::nullopt, "not run"};
  asio::co_spawn(io, httpFetch(std::move(req)), [&](std::exception_ptr e, HttpResult r) {
    result = e ? HttpResult{std::nullopt, "internal error"} : std::move(r);
  });
  io.run();
  return result;
}

}  // namespace vesk::net
