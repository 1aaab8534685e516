// The BSD socket calls the test peers make, on POSIX and on Winsock: descriptors are ints on
// both (a Winsock handle fits), and the calls that differ go through sock::.
#pragma once
#include <cerrno>
#include <cstddef>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vesk::test::sock {

#ifdef _WIN32
// Winsock has no SIGPIPE, so the flag is zero here and callers can pass kNoSignal on both
// platforms.
inline constexpr int kNoSignal = 0;  // Winsock raises no SIGPIPE
inline constexpr int kCloseOnExec = 0;
inline constexpr int kShutWrite = SD_SEND;
inline constexpr int kShutBoth = SD_BOTH;

inline int socket(int family, int type, int proto) {
  // The first socket() call runs WSAStartup once, through the initialiser of a function-local
  // static, before any Winsock socket is made.
  static const bool started = [] {
    WSADATA d;
    return WSAStartup(MAKEWORD(2, 2), &d) == 0;
  }();
  (void)started;
  // The SOCKET handle is narrowed to int so both platforms share int descriptors.
  return static_cast<int>(::socket(family, type, proto));
}
inline int accept(int fd) { return static_cast<int>(::accept(static_cast<SOCKET>(fd), nullptr, nullptr)); }
inline int close(int fd) { return ::closesocket(static_cast<SOCKET>(fd)); }
inline int poll(pollfd* p, unsigned long n, int ms) { return ::WSAPoll(p, n, ms); }
// Only fd and events are set and revents starts at zero; the fd field is a SOCKET on Winsock,
// hence the cast.
inline pollfd pollOf(int fd, short events) {
  pollfd p{};
  p.fd = static_cast<SOCKET>(fd);
  p.events = events;
  return p;
}
inline long long send(int fd, const void* b, std::size_t n, int flags) {
  return ::send(static_cast<SOCKET>(fd), static_cast<const char*>(b), static_cast<int>(n), flags);
}
inline long long recv(int fd, void* b, std::size_t n, int flags) {
  return ::recv(static_cast<SOCKET>(fd), static_cast<char*>(b), static_cast<int>(n), flags);
}
inline int reuseAddress(int fd) {
  const BOOL one = TRUE;
  return ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
}
inline int setNonBlocking(int fd) {
  u_long one = 1;
  return ::ioctlsocket(static_cast<SOCKET>(fd), FIONBIO, &one);
}
// Reads the last Winsock error, so it must be called right after the failing call, before another
// socket call can overwrite it.
inline bool wouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }
inline bool interrupted() { return ::WSAGetLastError() == WSAEINTR; }
#else
// MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a SIGPIPE that would
// end the test process.
inline constexpr int kNoSignal = MSG_NOSIGNAL;
inline constexpr int kCloseOnExec = SOCK_CLOEXEC;
inline constexpr int kShutWrite = SHUT_WR;
inline constexpr int kShutBoth = SHUT_RDWR;

inline int socket(int family, int type, int proto) { return ::socket(family, type, proto); }
inline int accept(int fd) { return ::accept(fd, nullptr, nullptr); }
inline int close(int fd) { return ::close(fd); }
inline int poll(pollfd* p, unsigned long n, int ms) { return ::poll(p, n, ms); }
inline pollfd pollOf(int fd, short events) { return pollfd{fd, events, 0}; }
inline long long send(int fd, const void* b, std::size_t n, int flags) { return ::send(fd, b, n, flags); }
inline long long recv(int fd, void* b, std::size_t n, int flags) { return ::recv(fd, b, n, flags); }
inline int reuseAddress(int fd) {
  const int one = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}
// The current flags are read first so that adding O_NONBLOCK keeps any flag already set on the
// descriptor.
inline int setNonBlocking(int fd) { return ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
// EAGAIN and EWOULDBLOCK may be distinct values, so both are checked; errno must be read straight
// after the failing call.
inline bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
inline bool interrupted() { return errno == EINTR; }
#endif

}  // namespace vesk::test::sock
