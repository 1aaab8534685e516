#pragma once
// The application object: connections, the event hub, the token and the orderly shutdown.
#include <boost/asio/io_context.hpp>
#include "net/asio.h"
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "events/hub.h"
#include "config/config.h"

namespace vesk::config {
class Store;
}
namespace vesk::irc {
class Conn;
}

namespace vesk::app {

inline constexpr const char* kVersion = "1.8.1";
inline constexpr const char* kProductURL = "https://vesk.fernwick.net/";

// A one-shot signal: closed once, waited on by many.
class DoneSignal {
 public:
  void close();
  bool closed() const;
  void wait() const;
  bool waitFor(std::chrono::milliseconds d) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool closed_ = false;
};

class App {
 public:
  // newApp: a fresh token, an empty hub and connection list; starts the network thread.
  explicit App(config::Store& store);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  asio::io_context io;  // every IRC and DCC socket and timer; first so it outlives them
  std::mutex mu;        // guards conns and nextID
  std::vector<std::shared_ptr<irc::Conn>> conns;
  int nextID = 0;
  events::Hub hub;
  const std::string token;
  std::atomic<int> port{0};
  DoneSignal done;
  config::Store& store;

  std::string url() const;
  const std::filesystem::path& dataDir() const;

  std::shared_ptr<irc::Conn> conn(const std::string& id);
  std::shared_ptr<irc::Conn> connectNetwork(config::Network net, bool newWindow);
  void removeConn(const std::string& id);
  std::vector<std::shared_ptr<irc::Conn>> connList();
  nlohmann::json snapshot();
  void emitConfig();
  void refreshNotify();
  void Shutdown();

  // Work that may wait (connect, reconnect, exit): runs off the caller's thread; joined at teardown.
  void background(std::function<void()> fn);

 private:
  std::once_flag quitOnce_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread ioThread_;
  std::mutex tasksMu_;
  std::vector<std::thread> tasks_;
};

}  // namespace vesk::app
