#pragma once
// GET /api/events?t=TOKEN: a snapshot first, then every event, ": ping" when quiet.
// An asynchronous writer fed by the hub: an open page costs a socket and a queue, not a thread.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>

#include "net/asio.h"

namespace vesk::app {

class HttpConn;
class HttpServer;

inline constexpr size_t kStreamBatch = 256;
// After a write that emptied the queue, the writer lets a flood gather this long before the
// next write: one write then carries a burst instead of a few events, and a quiet page still
// gets its first event at once.
inline constexpr std::chrono::milliseconds kStreamGap{2};

// Serves the stream on `conn` (the token already checked) until the page goes away, its queue
// is dropped as too slow, a write fails or the server stops.
asio::awaitable<void> serveEventStream(HttpServer& server, std::shared_ptr<HttpConn> conn, unsigned version);

}  // namespace vesk::app
