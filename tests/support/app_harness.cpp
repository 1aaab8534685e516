/*
 * Starts a whole app on a temporary config folder behind a listening HTTP server, posts JSON API
 * calls carrying the app's token, and reads the app's event stream on a thread of its own.
 * StreamReader's thread connects, sends one GET, records the status, and appends each body chunk
 * to raw_ under mu_, waking cv_ each time. Readers take raw_ under the same lock, and close sets
 * stop_ and shuts the socket down so the blocked read fails, then joins.
 */
#include "support/app_harness.h"

#include "support/sockets.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace vesk::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// The store uses the given file writer when there is one, else its default.
AppHarness::AppHarness(app::ServerOptions opts, config::Store::FileWriter writer)
    : store_(writer ? std::make_unique<config::Store>(dir_.path(), std::move(writer))
                    : std::make_unique<config::Store>(dir_.path())) {
  store_->loadConfig();
  // No outgoing pace: the paced tests drive a connection harness of their own.
  irc::Timings timings;
  // An interval of 0 lets every queued line leave at once.
  timings.pace.interval = std::chrono::milliseconds(0);
  app_ = std::make_unique<app::App>(*store_, timings);
  server_ = std::make_unique<app::HttpServer>(*app_, opts);
  // A failed listen throws, so no test runs against a server that is not listening.
  if (auto err = server_->listen(); !err.empty()) throw std::runtime_error(err);
  server_->start();
}

AppHarness::~AppHarness() {
  app_->done.close();
  server_->stop();
  // server_ was built on *app_, so it is destroyed before app_.
  server_.reset();
  app_.reset();
}

std::optional<TestResponse> AppHarness::post(const std::string& name, const nlohmann::json& body) {
  return httpPost(port(), "/api/" + name, body.dump(), "application/json", {{"X-Token", app_->token}});
}

nlohmann::json AppHarness::postJson(const std::string& name, const nlohmann::json& body) {
  auto r = post(name, body);
  // A missing response throws; the body is parsed with exceptions on, so a body that is not JSON
  // throws as well.
  if (!r) throw std::runtime_error("request failed: " + name);
  return nlohmann::json::parse(r->body);
}

StreamReader::StreamReader(int port, const std::string& token, const std::string& host) {
  th_ = std::thread([this, port, token, host] { run(port, token, host); });
}

void StreamReader::run(int port, const std::string& token, const std::string& host) {
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  boost::system::error_code ec;
  sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  {
    std::lock_guard lk(mu_);
    // The handle is published under mu_ so close can shut it down; if close already set stop_, it
    // is not published and the request below is skipped.
    if (!ec && !stop_) fd_ = sock.native_handle();
  }
  if (!ec && fd_ >= 0) {
    http::request<http::empty_body> req{http::verb::get, "/api/events?t=" + token, 11};
    req.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
    http::write(sock, req, ec);
  }
  beast::flat_buffer buf;
  http::response_parser<http::buffer_body> parser;
  // The event stream stays open, so any body limit would cut it off.
  parser.body_limit(boost::none);
  if (!ec && fd_ >= 0) http::read_header(sock, buf, parser, ec);
  if (!ec && fd_ >= 0) {
    std::lock_guard lk(mu_);
    status_ = parser.get().result_int();
    cv_.notify_all();
  }
  char chunk[4096];
  while (!ec && fd_ >= 0 && !parser.is_done()) {
    // buffer_body writes into chunk; after read_some its size holds the room left, so 4096 minus,
    // say, 4000 left gives 96 bytes read.
    parser.get().body().data = chunk;
    parser.get().body().size = sizeof chunk;
    http::read_some(sock, buf, parser, ec);
    // need_buffer only means chunk is full, which the next round handles.
    if (ec == http::error::need_buffer) ec = {};
    const size_t n = sizeof chunk - parser.get().body().size;
    std::lock_guard lk(mu_);
    raw_.append(chunk, n);
    cv_.notify_all();
  }
  std::lock_guard lk(mu_);
  // fd_ reset here tells close there is nothing left to shut down; ended_ wakes any waiter.
  fd_ = -1;
  ended_ = true;
  cv_.notify_all();
}

StreamReader::~StreamReader() { close(); }

void StreamReader::close() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
    // The shutdown makes the thread's blocking read fail, so the join below returns.
    if (fd_ >= 0) ::shutdown(fd_, test::sock::kShutBoth);
  }
  if (th_.joinable()) th_.join();
}

std::string StreamReader::raw() const {
  std::lock_guard lk(mu_);
  return raw_;
}

int StreamReader::status() const {
  std::lock_guard lk(mu_);
  return status_;
}

bool StreamReader::waitForText(const std::string& needle, std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return raw_.find(needle) != std::string::npos; });
}

bool StreamReader::ended(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, timeout, [&] { return ended_; });
}

std::vector<nlohmann::json> StreamReader::events() const {
  std::vector<nlohmann::json> out;
  const std::string text = raw();
  size_t pos = 0;
  // Each event is the text after "data: " up to a blank line; 6 is the length of that prefix, and
  // an unfinished last block is left for later.
  while ((pos = text.find("data: ", pos)) != std::string::npos) {
    size_t end = text.find("\n\n", pos);
    if (end == std::string::npos) break;
    // Parsing without exceptions turns a bad payload into a discarded value instead of throwing.
    out.push_back(nlohmann::json::parse(text.substr(pos + 6, end - pos - 6), nullptr, false));
    pos = end + 2;
  }
  return out;
}

std::optional<nlohmann::json> StreamReader::waitForEvent(const std::function<bool(const nlohmann::json&)>& pred,
                                                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    size_t scanned;
    {
      std::lock_guard lk(mu_);
      // The size is taken before scanning, so text arriving during the scan still ends the wait
      // below and triggers another pass.
      scanned = raw_.size();
    }
    for (const auto& ev : events())
      if (pred(ev)) return ev;
    // Sleep only until more text than was scanned arrives.
    std::unique_lock lk(mu_);
    if (!cv_.wait_until(lk, deadline, [&] { return raw_.size() != scanned || ended_; })) return std::nullopt;
    // A stream that ended with text arriving after the scan gets one more pass; with nothing new
    // there is nothing more to wait for.
    if (ended_ && raw_.size() == scanned) return std::nullopt;
  }
}

}  // namespace vesk::test
