#pragma once
// A scripted file-sharing server on 127.0.0.1 for upload tests: it reads each request (fully,
// slowly, or only its header and then stops reading) and answers with a fixed status and body.
// What it received is recorded; a body is kept up to a size and otherwise only counted.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vesk::test {

struct ShareRequest {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;        // the first keepBytes of the body
  uint64_t bodyBytes = 0;  // all of it
  uint64_t checksum = 0;   // FNV-1a of the whole body
  bool chunked = false;
  std::string header(const std::string& name) const;
};

enum class Reading { Whole, Slowly, HeaderOnly };

struct ShareScript {
  int status = 200;
  std::string reason;  // empty: the usual one for the status
  std::string body = R"({"ok":true,"url":"https://files.example/x"})";
  std::string contentType = "application/json";
  Reading reading = Reading::Whole;
};

class FakeShareServer {
 public:
  using Script = ShareScript;
  explicit FakeShareServer(Script script = Script(), size_t keepBytes = 1 << 20);
  ~FakeShareServer();

  int port() const { return port_; }
  std::string url(const std::string& path = "/Vesk-files/upload.php") const;
  // Waits for the n-th (1-based) request to be read.
  std::optional<ShareRequest> waitForRequest(size_t n = 1, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits until a HeaderOnly request's header has arrived.
  bool waitForHeader(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  void serve(boost::asio::ip::tcp::socket& s);

  Script script_;
  size_t keepBytes_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ShareRequest> requests_;
  bool headerSeen_ = false;
  std::thread thread_;
};

uint64_t fnv1a(std::string_view bytes, uint64_t h = 1469598103934665603ull);

}  // namespace vesk::test
