/*
 * Turns on TCP keep-alive and, where the platform defines TCP_KEEPIDLE, sets both the idle time
 * and the probe interval to 60 seconds.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "net/socket_options.h"

namespace vesk::net {

void setKeepAlive(boost::asio::ip::tcp::socket& s) {
  boost::system::error_code ec;
  // Errors are ignored: keep-alive only helps, so a socket that refuses it still works.
  s.set_option(boost::asio::socket_base::keep_alive(true), ec);
#ifdef TCP_KEEPIDLE
  int secs = 60;
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  ::setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
#endif
}

}  // namespace vesk::net
