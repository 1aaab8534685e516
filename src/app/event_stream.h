#pragma once
#include <chrono>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vesk::app {

class App;

inline constexpr size_t kStreamBatch = 256;

// GET /api/events?t=TOKEN: a snapshot first, then every event, ": ping" when quiet.
void serveEventStream(App& app, const httplib::Request& req, httplib::Response& res,
                      std::chrono::milliseconds pingInterval);

}  // namespace vesk::app
