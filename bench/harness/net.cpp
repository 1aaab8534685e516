/*
 * Loopback socket helpers for the harness. Listener takes a kernel-chosen port, connectLocal and
 * writeAll open and fill connections, and LineReader splits a socket into lines. httpPost sends
 * one request per connection and reads until the server closes it. StreamReader sends a GET for
 * /api/events and runs a thread that strips the response head, splits the stream into records at
 * blank lines and hands each data payload to the callback. It also counts bytes and the time to
 * the first record.
 */
#include "harness/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace bench {

namespace {
sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}
}  // namespace

Listener::Listener() {
  // SO_REUSEADDR with port 0: the kernel picks a free loopback port, which is read back into port.
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  auto a = loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0)
    throw std::runtime_error("listen");
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
}

Listener::~Listener() { close(fd); }

int Listener::accept(std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  // Returns -1 on a time-out or poll error. Accepted sockets get TCP_NODELAY so small writes go
  // out at once.
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
  int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
  int one = 1;
  if (c >= 0) setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return c;
}

int connectLocal(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto a = loopback(port);
  // Closes the socket and returns -1 when the connection fails.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL gives an error instead of SIGPIPE. Any error or zero-byte send returns false,
    // possibly after part of the data was written.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> LineReader::next(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Lines already buffered are returned before reading more, with a trailing CR removed, so CRLF
    // and LF both end a line.
    if (auto nl = buf_.find('\n'); nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    // A poll time-out or interruption loops back to the deadline check.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char tmp[8192];
    const ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    // On end or error, a partial line stays in buf_ and is not returned.
    if (n <= 0) return std::nullopt;
    buf_.append(tmp, static_cast<size_t>(n));
  }
}

std::optional<HttpAnswer> httpPost(int port, const std::string& path, const std::string& body,
                                   const std::string& token) {
  int fd = connectLocal(port);
  if (fd < 0) return std::nullopt;
  // Connection: close lets the reply be read until the server ends the connection.
  std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nContent-Type: application/json\r\nX-Token: " + token +
                    "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::string all;
  if (writeAll(fd, req)) {
    char tmp[8192];
    for (;;) {
      const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
      if (n <= 0) break;
      all.append(tmp, static_cast<size_t>(n));
    }
  }
  close(fd);
  if (all.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
  HttpAnswer a;
  // The status is the three characters after "HTTP/1.1 ", so HTTP/1.1 200 OK gives 200. The body
  // is everything after the first blank line.
  a.status = std::stoi(all.substr(9, 3));
  if (auto sep = all.find("\r\n\r\n"); sep != std::string::npos) a.body = all.substr(sep + 4);
  return a;
}

StreamReader::StreamReader(int port, const std::string& token, OnEvent onEvent)
    : onEvent_(std::move(onEvent)), started_(Clock::now()) {
  fd_ = connectLocal(port);
  if (fd_ < 0) throw std::runtime_error("cannot connect to the event stream");
  // HTTP/1.0: the stream comes without chunk framing.
  const std::string req = "GET /api/events?t=" + token + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  writeAll(fd_, req);
  // The reader thread starts after the request is written.
  thread_ = std::thread([this] { run(); });
}

StreamReader::~StreamReader() {
  // shutdown ends the thread's blocking recv before the join.
  shutdown(fd_, SHUT_RDWR);
  thread_.join();
  close(fd_);
}

std::optional<Clock::duration> StreamReader::firstEventAfter() const {
  // Stays -1 until the first data record; after that it holds the nanoseconds from construction to
  // that record.
  const int64_t ns = firstEventNs_;
  if (ns < 0) return std::nullopt;
  return std::chrono::nanoseconds(ns);
}

void StreamReader::run() {
  std::string buf;
  size_t scan = 0;
  bool head = true;
  std::vector<char> tmp(1 << 16);
  for (;;) {
    const ssize_t n = ::recv(fd_, tmp.data(), tmp.size(), 0);
    if (n <= 0) break;
    // bytes_ counts everything received, headers included.
    bytes_ += static_cast<uint64_t>(n);
    buf.append(tmp.data(), static_cast<size_t>(n));
    if (head) {
      // Everything up to the first blank line is the response head, dropped once.
      auto end = buf.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      buf.erase(0, end + 4);
      head = false;
    }
    size_t start = 0;
    for (;;) {
      // Records end with a blank line, and scan skips bytes already searched. After each read the
      // search restarts one byte before the end, so a separator split across reads is still found,
      // e.g. one newline ending a read and another beginning the next.
      auto sep = buf.find("\n\n", std::max(scan, start));
      if (sep == std::string::npos) break;
      std::string_view ev(buf.data() + start, sep - start);
      // Only records beginning with data: reach the callback, with that prefix cut. The callback
      // runs on this thread, and the view points into buf, so it lasts only for the call.
      if (ev.rfind("data: ", 0) == 0) {
        if (firstEventNs_ < 0)
          firstEventNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started_).count();
        onEvent_(ev.substr(6));
      }
      start = sep + 2;
      scan = start;
    }
    // Consumed records are dropped, and a partial one stays for the next read.
    buf.erase(0, start);
    scan = buf.size() > 0 ? buf.size() - 1 : 0;
  }
  // Set when the server ends the stream or shutdown ends the read.
  ended_ = true;
}

}  // namespace bench
