#pragma once
// One request, its header read and the connection's phase Busy: the guards, then the
// endpoint, the event stream or the page files.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/http_conn.h"

namespace vesk::app {

class App;
class HttpServer;

// What every route gets: one request whose header was read.
struct Request {
  HttpServer& server;
  std::shared_ptr<HttpConn> conn;
  RequestParser& parser;
  App& app;
  unsigned version;
  std::string path;  // percent-decoded, without the query
};

// The one signature of a route: the answer to write, or none when the route wrote everything
// itself (the event stream) or the connection broke while reading the body; it then ends.
using RouteFn = asio::awaitable<std::optional<Answer>> (*)(Request& r);

// The answer to write, or none when the route wrote everything itself (the event stream) or the
// connection broke while reading the body; the connection then ends.
asio::awaitable<std::optional<Answer>> route(HttpServer& server, std::shared_ptr<HttpConn> conn,
                                             RequestParser& parser);

// The value of query parameter `name` in a request target, percent-decoded; empty when absent.
std::string queryParam(std::string_view target, std::string_view name);
// The path of a request target, percent-decoded.
std::string targetPath(std::string_view target);

// The upload cap: reading past it fails.
inline constexpr uint64_t kUploadBodyCap = 105906176;

// Shared by the routes.
bool postWithToken(const App& app, const http::request<http::buffer_body>& req);
// An answer given without reading the body ends the connection after it.
void leaveBody(HttpConn& conn, const RequestParser& parser);
Answer jsonAnswer(unsigned version, const nlohmann::json& j, http::status status = http::status::ok);

}  // namespace vesk::app
