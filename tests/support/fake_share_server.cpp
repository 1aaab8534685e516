/*
 * Runs a single-threaded HTTP/1.1 server with Boost.Beast that takes connections one after another
 * and handles each fully in serve() before accepting the next. serve() reads the header, then,
 * unless told to stop there, streams the body through a fixed 64 KiB buffer while hashing and
 * counting it, records the request and writes the scripted reply. Tests wait on cv_ for requests_
 * or headerSeen_, both guarded by mu_. The destructor sets stop_ and connects to its own port so
 * the blocking accept returns and the thread sees the flag.
 */
#include "support/fake_share_server.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>

namespace vesk::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// One byte at a time: XOR into the hash, then multiply by the 64-bit FNV prime; passing an earlier
// result as h continues the hash over more bytes.
uint64_t fnv1a(std::string_view bytes, uint64_t h) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string ShareRequest::header(const std::string& name) const {
  // Names are compared without regard to case and the first match wins; an absent header and an
  // empty one both give an empty string.
  for (const auto& [k, v] : headers)
    if (std::equal(k.begin(), k.end(), name.begin(), name.end(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); }))
      return v;
  return {};
}

FakeShareServer::FakeShareServer(Script script, size_t keepBytes)
    : script_(std::move(script)), keepBytes_(keepBytes), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
  port_ = acceptor_.local_endpoint().port();
  thread_ = std::thread([this] {
    while (!stop_) {
      tcp::socket s(io_);
      boost::system::error_code ec;
      acceptor_.accept(s, ec);
      if (ec || stop_) break;
      serve(s);
    }
  });
}

FakeShareServer::~FakeShareServer() {
  stop_ = true;
  {
    tcp::socket wake(io_);
    boost::system::error_code ec;
    wake.connect(acceptor_.local_endpoint(), ec);
  }
  thread_.join();
}

std::string FakeShareServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FakeShareServer::serve(tcp::socket& s) {
  beast::flat_buffer buf;
  http::request_parser<http::buffer_body> parser;
  // No body limit, so uploads of any size are read.
  parser.body_limit(boost::none);
  boost::system::error_code ec;
  http::read_header(s, buf, parser, ec);
  if (ec) return;
  ShareRequest got;
  got.method = std::string(parser.get().method_string());
  got.target = std::string(parser.get().target());
  for (const auto& f : parser.get()) got.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  got.chunked = parser.get().chunked();
  // Holds a client mid-upload: this request is never added to requests_ and no reply is sent.
  if (script_.reading == Reading::HeaderOnly) {
    {
      std::lock_guard lk(mu_);
      headerSeen_ = true;
    }
    cv_.notify_all();
    // Never read on: hold the socket until the server ends.
    while (!stop_) std::this_thread::sleep_for(20ms);
    return;
  }
  char chunk[64 << 10];
  uint64_t sum = 1469598103934665603ull;
  while (!parser.is_done()) {
    // buffer_body writes into the given buffer and lowers size by what it wrote; need_buffer only
    // means the buffer filled up.
    parser.get().body().data = chunk;
    parser.get().body().size = sizeof chunk;
    http::read_some(s, buf, parser, ec);
    if (ec == http::error::need_buffer) ec = {};
    if (ec) return;
    // Example: with 65536 bytes offered and 1000 left unused, 64536 bytes arrived in this read.
    const size_t n = sizeof chunk - parser.get().body().size;
    sum = fnv1a(std::string_view(chunk, n), sum);
    got.bodyBytes += n;
    // Only the first keepBytes_ bytes are stored, while the checksum and byte count cover the
    // whole body.
    if (got.body.size() < keepBytes_) got.body.append(chunk, std::min(n, keepBytes_ - got.body.size()));
    if (script_.reading == Reading::Slowly) std::this_thread::sleep_for(1ms);
  }
  got.checksum = sum;
  http::response<http::string_body> res{static_cast<http::status>(script_.status), 11};
  if (!script_.reason.empty()) res.reason(script_.reason);
  res.set(http::field::content_type, script_.contentType);
  res.body() = script_.body;
  // The reply closes the connection, so the accept loop moves on to the next one.
  res.keep_alive(false);
  res.prepare_payload();
  {
    std::lock_guard lk(mu_);
    // Recorded before the reply is written, so waitForRequest can return while the client is still
    // waiting for the answer.
    requests_.push_back(std::move(got));
  }
  cv_.notify_all();
  http::write(s, res, ec);
}

std::optional<ShareRequest> FakeShareServer::waitForRequest(size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  // Returns a copy of the n-th request, counting from one, once that many have been recorded.
  if (!cv_.wait_for(lk, timeout, [&] { return requests_.size() >= n; })) return std::nullopt;
  return requests_[n - 1];
}

bool FakeShareServer::waitForHeader(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return headerSeen_; });
}

}  // namespace vesk::test
