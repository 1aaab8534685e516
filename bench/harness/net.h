#pragma once
// Loopback sockets for the load generators: a listening server, line reading, one-shot HTTP
// requests and an event-stream reader.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace bench {

using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 with a free port.
struct Listener {
  Listener();
  ~Listener();
  int accept(std::chrono::milliseconds timeout);  // -1 on time-out
  int fd = -1;
  int port = 0;
};

int connectLocal(int port);
bool writeAll(int fd, std::string_view bytes);

// Buffered lines from a socket.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line without its CR LF; none on time-out or end.
  std::optional<std::string> next(std::chrono::milliseconds timeout);

 private:
  int fd_;
  std::string buf_;
};

struct HttpAnswer {
  int status = 0;
  std::string body;
};
// A POST with a JSON body and the token header; none when it fails.
std::optional<HttpAnswer> httpPost(int port, const std::string& path, const std::string& body,
                                   const std::string& token);

// Reads an event stream on its own thread and hands every event's JSON text to `onEvent`.
class StreamReader {
 public:
  using OnEvent = std::function<void(std::string_view json)>;
  StreamReader(int port, const std::string& token, OnEvent onEvent);
  ~StreamReader();
  StreamReader(const StreamReader&) = delete;
  StreamReader& operator=(const StreamReader&) = delete;
  uint64_t bytes() const { return bytes_; }
  bool ended() const { return ended_; }
  // When the first event (the snapshot) had arrived completely, from the connect.
  std::optional<Clock::duration> firstEventAfter() const;

 private:
  void run();
  int fd_ = -1;
  OnEvent onEvent_;
  Clock::time_point started_;
  std::atomic<int64_t> firstEventNs_{-1};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace bench
