#pragma once
// The completion token of coroutines that look at an operation's error instead of catching it.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/asio.h"

namespace vesk::net {
inline constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
}  // namespace vesk::net
