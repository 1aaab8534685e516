/*
 * Gives tests a bare loopback TCP client: the constructor connects, send pushes every byte, and
 * readAll and closedByPeer poll against one deadline fixed on entry. A descriptor of -1 marks a
 * socket that failed to connect or was closed. Each method checks it, so after that send returns
 * false, readAll an empty string and closedByPeer true.
 */
#include "support/raw_socket.h"

#include "support/sockets.h"

namespace vesk::test {

RawSocket::RawSocket(int port) {
  fd_ = sock::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a failed connect the descriptor is closed, so ok() reports false.
  if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
}

RawSocket::~RawSocket() { close(); }

void RawSocket::close() {
  if (fd_ >= 0) sock::close(fd_);
  fd_ = -1;
}

bool RawSocket::send(std::string_view bytes) {
  while (fd_ >= 0 && !bytes.empty()) {
    const long long n = sock::send(fd_, bytes.data(), bytes.size(), sock::kNoSignal);
    // Zero or a negative count ends the loop as a refusal; a partial send loops on the rest.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return fd_ >= 0;
}

std::string RawSocket::readAll(std::chrono::milliseconds timeout) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = sock::pollOf(fd_, POLLIN);
    if (sock::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const long long n = sock::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

bool RawSocket::closedByPeer(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  while (fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = sock::pollOf(fd_, POLLIN);
    if (sock::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    // Bytes still arriving are read and dropped; only end of stream or an error counts as closed.
    if (sock::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
  }
  return true;
}

}  // namespace vesk::test
