#include "app/http_server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>

#include "app/app.h"
#include "app/http_conn.h"
#include "app/http_routes.h"
#include "net/await.h"

namespace vesk::app {

namespace {
using net::kAwait;
// After the grace period, how long the closed connections get to unwind.
constexpr auto kUnwind = std::chrono::milliseconds(500);
}  // namespace

HttpServer::HttpServer(App& app, ServerOptions opts) : app_(app), opts_(opts), acceptor_(io_) {}

HttpServer::~HttpServer() { stop(); }

std::string HttpServer::listen() {
  error_code ec;
  const tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor_.open(ep.protocol(), ec);
  if (!ec) acceptor_.bind(ep, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return "cannot listen on 127.0.0.1: " + ec.message();
  app_.port = acceptor_.local_endpoint().port();
  return {};
}

void HttpServer::start() {
  asio::co_spawn(io_, acceptLoop(), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

asio::awaitable<void> HttpServer::acceptLoop() {
  asio::steady_timer pause(io_);
  while (acceptor_.is_open()) {
    auto [ec, socket] = co_await acceptor_.async_accept(kAwait);
    if (stopping_ || !acceptor_.is_open()) co_return;
    if (ec) {
      // Out of descriptors, most likely: let connections end before trying again.
      pause.expires_after(std::chrono::milliseconds(50));
      co_await pause.async_wait(kAwait);
      continue;
    }
    // Answers and event batches go out whole: no waiting for the page's delayed acknowledgement.
    boost::system::error_code nd;
    socket.set_option(tcp::no_delay(true), nd);
    auto conn = std::make_shared<HttpConn>(std::move(socket));
    admit(conn);
  }
}

// At the cap, the connection without the token that has waited longest for a request header goes
// first (a client that sends its header slowly), then the oldest one in the middle of a request
// without the token. A connection that has shown the token (the page's requests and event
// streams) is never closed for a newcomer, which has shown nothing yet: when only those are
// left, the newcomer is refused.
void HttpServer::admit(const std::shared_ptr<HttpConn>& conn) {
  if (conns_.size() >= opts_.maxConnections) {
    auto pick = [&](Phase phase) {
      auto best = conns_.end();
      for (auto it = conns_.begin(); it != conns_.end(); ++it)
        if (!(*it)->trusted && (*it)->phase == phase && (best == conns_.end() || (*it)->since < (*best)->since))
          best = it;
      return best;
    };
    auto victim = pick(Phase::Waiting);
    if (victim == conns_.end()) victim = pick(Phase::Busy);
    if (victim == conns_.end()) {
      conn->close();
      return;
    }
    (*victim)->close();
    conns_.erase(victim);
  }
  conns_.push_back(conn);
  asio::co_spawn(io_, session(conn), asio::detached);
}

void HttpServer::forget(const std::shared_ptr<HttpConn>& conn) {
  if (auto it = std::find(conns_.begin(), conns_.end(), conn); it != conns_.end()) conns_.erase(it);
  if (stopping_ && conns_.empty()) {
    std::lock_guard lk(mu_);
    drained_ = true;
    cv_.notify_all();
  }
}

asio::awaitable<void> HttpServer::session(std::shared_ptr<HttpConn> conn) {
  while (!stopping_) {
    conn->setPhase(Phase::Waiting);
    conn->closeAfterAnswer = false;
    RequestParser parser;
    parser.header_limit(kMaxHeader);
    parser.body_limit(boost::none);  // each route bounds its own body
    conn->arm(opts_.headerTimeout);
    auto [ec, n] = co_await http::async_read_header(conn->socket, conn->buffer, parser, kAwait);
    conn->disarm();
    if (ec) {
      // A header over its limits, or not HTTP: say so, then close; a peer that left or a
      // deadline that passed closes silently.
      const bool tooLarge = ec == http::error::header_limit || ec == http::error::buffer_overflow;
      if (conn->socket.is_open() && (tooLarge || ec.category() == http::make_error_code(http::error::bad_target).category()) &&
          ec != http::error::end_of_stream && ec != http::error::partial_message) {
        Answer a = makeAnswer(11, tooLarge ? http::status::request_header_fields_too_large : http::status::bad_request,
                              tooLarge ? "too large\n" : "bad request\n", kTextPlain);
        conn->closeAfterAnswer = true;
        if (co_await conn->write(a, opts_.ioTimeout)) co_await conn->lingerClose();
      }
      break;
    }
    conn->setPhase(Phase::Busy);
    auto answer = co_await route(*this, conn, parser);
    if (!answer) break;
    answer->keep_alive(parser.get().keep_alive() && !stopping_);
    const bool written = co_await conn->write(*answer, opts_.ioTimeout);
    if (written && conn->closeAfterAnswer) co_await conn->lingerClose();
    if (!written || !answer->keep_alive()) break;
  }
  conn->close();
  forget(conn);
}

void HttpServer::beginStop() {
  stopping_ = true;
  error_code ec;
  acceptor_.close(ec);
  // Waiting connections close now; streams end after their current write; requests in flight
  // finish their answer and then close.
  for (auto it = conns_.begin(); it != conns_.end();) {
    auto& c = *it;
    if (c->phase == Phase::Waiting) {
      c->close();
      it = conns_.erase(it);
      continue;
    }
    if (c->interrupt) c->interrupt();
    ++it;
  }
  if (conns_.empty()) {
    std::lock_guard lk(mu_);
    drained_ = true;
    cv_.notify_all();
  }
}

void HttpServer::stop() {
  if (!thread_.joinable()) return;
  asio::post(io_, [this] { beginStop(); });
  std::unique_lock lk(mu_);
  if (!cv_.wait_for(lk, opts_.stopGrace, [this] { return drained_; })) {
    lk.unlock();
    asio::post(io_, [this] {
      for (auto& c : conns_) c->close();
    });
    lk.lock();
    cv_.wait_for(lk, kUnwind, [this] { return drained_; });
  }
  lk.unlock();
  io_.stop();
  thread_.join();
}

}  // namespace vesk::app
