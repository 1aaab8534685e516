/*
 * Turns on TCP keep-alive with a 60-second idle time and interval through WSAIoctl. Any failure is
 * ignored.
 */
#include <winsock2.h>
#include <mstcpip.h>

#include "net/socket_options.h"

namespace vesk::net {

void setKeepAlive(boost::asio::ip::tcp::socket& s) {
  tcp_keepalive ka{};
  ka.onoff = 1;
  // Windows takes these values in milliseconds, so 60000 means 60 seconds.
  ka.keepalivetime = 60000;
  ka.keepaliveinterval = 60000;
  DWORD returned = 0;
  ::WSAIoctl(s.native_handle(), SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &returned, nullptr, nullptr);
}

}  // namespace vesk::net
