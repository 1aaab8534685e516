#pragma once
// Socket settings that Asio has no portable call for; one file per platform.
#include <boost/asio/ip/tcp.hpp>

namespace vesk::net {

// TCP keep-alive probes after 60 idle seconds, then every 60 seconds.
void setKeepAlive(boost::asio::ip::tcp::socket& s);

}  // namespace vesk::net
