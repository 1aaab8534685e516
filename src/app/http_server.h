#pragma once
// The loopback HTTP server on Boost.Beast: host guard, page files, event stream and the JSON API,
// all asynchronous on one io_context thread of its own. Every read and write has a deadline, the
// header and bodies have limits, and the number of connections is capped.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "net/asio.h"

namespace vesk::app {

class App;
class HttpConn;

struct ServerOptions {
  std::chrono::milliseconds pingInterval{20000};
  // A whole request header must arrive within this, counted from when the server starts waiting
  // for it (a kept-alive connection that stays silent this long is closed too).
  std::chrono::milliseconds headerTimeout{15000};
  // Each read of a body and each write must make progress within this.
  std::chrono::milliseconds ioTimeout{15000};
  // An upload to the file-sharing server fails when the server takes no bytes (or gives no
  // answer) for this long.
  std::chrono::milliseconds uploadStall{60000};
  // At the cap a new connection closes the one without the token that has waited longest for a
  // request header; connections that have shown the token stay (see admit()).
  size_t maxConnections = 256;
  // stop(): how long answers in flight may take to finish.
  std::chrono::milliseconds stopGrace{3000};
};

class HttpServer {
 public:
  explicit HttpServer(App& app, ServerOptions opts = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds 127.0.0.1:0 and records the port in the App; returns an error text, empty on success.
  std::string listen();
  // Starts the server's thread; returns at once.
  void start();
  // Stops accepting, lets answers in flight finish (at most stopGrace), ends the event streams,
  // closes everything and joins the thread. Safe to call more than once.
  void stop();

  // For the routes, on the server's thread.
  App& app() { return app_; }
  const ServerOptions& options() const { return opts_; }
  bool stopping() const { return stopping_; }

 private:
  asio::awaitable<void> acceptLoop();
  asio::awaitable<void> session(std::shared_ptr<HttpConn> conn);
  void admit(const std::shared_ptr<HttpConn>& conn);
  void forget(const std::shared_ptr<HttpConn>& conn);
  void beginStop();

  App& app_;
  ServerOptions opts_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  // Only the server's thread touches these two.
  std::list<std::shared_ptr<HttpConn>> conns_;
  bool stopping_ = false;
  // Tells stop() that the last connection has gone.
  std::mutex mu_;
  std::condition_variable cv_;
  bool drained_ = false;
};

}  // namespace vesk::app
