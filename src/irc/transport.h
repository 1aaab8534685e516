#pragma once
// One IRC socket, plain or TLS, on the network thread: dial with a time limit, read lines
// with a deadline, and a write queue so only one write is in flight.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include "net/asio.h"
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::irc {

// A line longer than this ends the connection instead of growing the buffer without end.
inline constexpr size_t kMaxLineBytes = 1 << 20;
inline constexpr size_t kReadBuffer = 65536;

// Whether a failed dial is worth retrying: not when the name is unknown to DNS (a lookup that
// may succeed later, "try again", is retried) nor when the certificate did not verify.
bool dialRetryHelps(const boost::system::error_code& resolve, long verifyResult);

struct ReadResult {
  std::string line;   // without the final "\n"
  std::string error;  // empty when a line was read
  bool closed = false;  // the peer closed the connection (end of file)
};

class Transport : public std::enable_shared_from_this<Transport> {
 public:
  Transport(asio::io_context& io, bool tls, bool insecure, const std::string& extraCaPem = {});
  ~Transport();

  // Resolves, connects (keep-alive on) and, with TLS, shakes hands checking the server name.
  // Returns an error text, empty on success. Runs on the network thread.
  asio::awaitable<std::string> dial(std::string host, uint16_t port, std::chrono::milliseconds limit);
  // Before a TLS dial: the client certificate (PEM chain) and its key (PEM; in the certificate
  // file when keyFile is empty). Returns an error text naming the file, empty on success.
  std::string useClientCertificate(const std::string& certFile, const std::string& keyFile);
  asio::awaitable<ReadResult> readLine(std::chrono::milliseconds deadline);
  // The next complete line already read, without "\n" and without touching the socket; valid
  // until the next call of either.
  std::optional<std::string_view> nextBuffered();

  // Queues one line (CR, LF and NUL removed, CRLF appended); any thread. False when the socket is
  // closed or a write already failed.
  bool write(std::string_view line);
  void setWriteDeadline(std::chrono::milliseconds d) { writeDeadline_ = d; }
  // Closes the socket from any thread; pending reads end with an error.
  void close();
  void closeAfter(std::chrono::milliseconds delay);
  // Why the last dial failed, when retrying cannot help: the name does not resolve or the
  // certificate does not verify.
  enum class DialStop { None, NoSuchHost, BadCertificate };
  DialStop dialStop() const { return dialStop_; }
  // Our side's address as text, empty when not connected. Network thread only.
  std::string localAddress();

 private:
  void startWrite();
  void watchRead(std::chrono::steady_clock::time_point at);
  void closeNow();
  asio::ip::tcp::socket& tcp();

  asio::io_context& io_;
  bool tls_;
  asio::ssl::context ctx_;
  asio::ssl::stream<asio::ip::tcp::socket> stream_;
  asio::steady_timer readTimer_;
  asio::steady_timer writeTimer_;
  // The read deadline's watchdog; network thread only.
  std::chrono::steady_clock::time_point readSince_{};
  std::chrono::milliseconds readDeadline_{0};
  bool reading_ = false, watching_ = false, readExpired_ = false;
  bool writeStalled_ = false;  // the write deadline closed the socket
  std::string rbuf_;
  size_t rpos_ = 0;  // start of the first line not yet handed out
  std::chrono::milliseconds writeDeadline_{15000};
  DialStop dialStop_ = DialStop::None;

  std::mutex wmu_;  // guards the write queue and flags
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool failed_ = false;
  bool closed_ = false;
};

}  // namespace vesk::irc
