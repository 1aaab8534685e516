#pragma once
// A scripted IRC server on a real loopback socket: the test plays the server line by line and
// reads back exactly what the client wrote.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <openssl/ssl.h>

#include "support/test_certs.h"

namespace vesk::test {

using namespace std::chrono_literals;

// Meant to be driven from one test thread; only received() may be called from elsewhere.
class FakeIrcServer {
 public:
  // Listens on 127.0.0.1:0; with `tls`, every client is served over TLS with that certificate
  // (and asked for a client certificate, which it takes unchecked).
  explicit FakeIrcServer(const KeyPair* tls = nullptr);
  ~FakeIrcServer();
  FakeIrcServer(const FakeIrcServer&) = delete;
  FakeIrcServer& operator=(const FakeIrcServer&) = delete;

  int port() const { return port_; }

  // Waits for the next client; it replaces the current one (whose unread lines are dropped).
  // Over TLS, false when the handshake fails.
  bool accept(std::chrono::milliseconds timeout = 5s);
  // The common name of the client certificate of the current TLS client; empty without one.
  const std::string& peerCertificateName() const { return peerName_; }

  // Appends "\r\n"; any bytes are allowed, invalid UTF-8 included. Ignored without a client.
  void send(const std::string& line);
  // Exactly these bytes.
  void sendRaw(const std::string& bytes);

  // The next complete line from the client without its CR/LF; none on time-out or end of stream.
  // A trailing fragment without a line feed is never returned.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = 5s);
  // Reads lines until one satisfies pred; the lines passed over are consumed.
  std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& pred,
                                     std::chrono::milliseconds timeout = 5s);
  std::optional<std::string> waitForPrefix(const std::string& prefix,
                                           std::chrono::milliseconds timeout = 5s);
  // Every line that is waiting or arrives within the window.
  std::vector<std::string> drain(std::chrono::milliseconds window);

  // Every complete line the client sent, across all accepted clients, in order, whether or not
  // a readLine/waitFor has consumed it yet.
  std::vector<std::string> received() const;
  void clearReceived();

  // Half-closes: the client reads end of stream; what it still writes is read and kept.
  void closeClient();
  // True when the client closed its side (end of stream or reset) within the time.
  bool clientClosed(std::chrono::milliseconds timeout);

 private:
  using Clock = std::chrono::steady_clock;
  // Reads once from the socket; false on time-out or when nothing more can come.
  bool fill(Clock::time_point deadline);
  void dropClient();
  void writeAll(const std::string& bytes);

  bool handshake(Clock::time_point deadline);

  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string peerName_;
  int listenFd_ = -1;
  int port_ = 0;
  int clientFd_ = -1;
  bool eof_ = false;          // the client's side ended
  bool halfClosed_ = false;   // we shut our side
  std::string buf_;           // bytes after the last complete line
  std::deque<std::string> pending_;  // complete lines not yet consumed
  mutable std::mutex recvMu_;
  std::vector<std::string> received_;
};

}  // namespace vesk::test
