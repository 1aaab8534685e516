#pragma once
// A whole application in the test process: data folder, store, App and the loopback HTTP server.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/http_server.h"
#include "config/store.h"
#include "support/on_net.h"
#include "support/temp_dir.h"
#include "support/test_http.h"

namespace vesk::test {

class AppHarness {
 public:
  // `writer`, when given, writes the store's files (a test can hold or fail a save).
  explicit AppHarness(app::ServerOptions opts = {}, config::Store::FileWriter writer = nullptr);
  ~AppHarness();

  app::App& app() { return *app_; }
  config::Store& store() { return *store_; }
  const std::filesystem::path& dataDir() const { return dir_.path(); }
  int port() const { return app_->port.load(); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }

  // POST /api/<name> with the token; returns status and body (none when the request failed).
  std::optional<TestResponse> post(const std::string& name, const nlohmann::json& body);
  nlohmann::json postJson(const std::string& name, const nlohmann::json& body);
  // Any request to this server.
  std::optional<TestResponse> request(const TestRequest& req) const { return httpRequest(port(), req); }

 private:
  TempDir dir_;
  std::unique_ptr<config::Store> store_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<app::HttpServer> server_;
};

// Reads an event stream as the page would, on a thread of its own.
class StreamReader {
 public:
  StreamReader(int port, const std::string& token, const std::string& host = "");
  ~StreamReader();
  // Raw bytes received so far.
  std::string raw() const;
  // Waits until the raw text contains `needle`.
  bool waitForText(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Parsed "data: " events received so far.
  std::vector<nlohmann::json> events() const;
  std::optional<nlohmann::json> waitForEvent(const std::function<bool(const nlohmann::json&)>& pred,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(5));
  int status() const;  // 0 until the answer's status is known
  bool ended(std::chrono::milliseconds timeout);  // the server ended the stream
  void close();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string raw_;
  int status_ = 0;
  bool ended_ = false;
  bool stop_ = false;
  int fd_ = -1;  // the socket, shut down by close() to end a blocking read
  std::thread th_;
  void run(int port, const std::string& token, const std::string& host);
};

}  // namespace vesk::test
