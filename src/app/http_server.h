#pragma once
// The loopback HTTP server: host guard, page files, event stream and the JSON API.
#include <chrono>
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace vesk::app {

class App;

struct ServerOptions {
  std::chrono::milliseconds pingInterval{20000};
  size_t threads = 64;  // each open event stream holds one for its life
};

class HttpServer {
 public:
  explicit HttpServer(App& app, ServerOptions opts = {});
  ~HttpServer();
  // Binds 127.0.0.1:0 and records the port in the App; returns an error text, empty on success.
  std::string listen();
  // Serves until stop(); blocks.
  void serve();
  void stop();

 private:
  void routes();
  App& app_;
  ServerOptions opts_;
  std::unique_ptr<httplib::Server> svr_;
};

}  // namespace vesk::app
