#pragma once
// Boost.Asio under a short name, shared by the IRC, DCC and HTTP sides.
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

namespace vesk {
namespace asio = boost::asio;
using error_code = boost::system::error_code;
}  // namespace vesk
