#pragma once
// Raw loopback TCP for tests that must send what no well-behaved client would.
#include <chrono>
#include <string>
#include <string_view>

namespace vesk::test {

class RawSocket {
 public:
  explicit RawSocket(int port);  // connects to 127.0.0.1:port; ok() tells whether it did
  ~RawSocket();
  RawSocket(RawSocket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Sends everything; false as soon as the peer refuses more (closed or reset).
  bool send(std::string_view bytes);
  // Reads until the peer closes or `timeout` passes; what arrived.
  std::string readAll(std::chrono::milliseconds timeout);
  // True when the peer has closed the connection (or reset it) within `timeout`.
  bool closedByPeer(std::chrono::milliseconds timeout);
  void close();

 private:
  int fd_ = -1;
};

}  // namespace vesk::test
