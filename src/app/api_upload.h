#pragma once
// "/api/upload": the page's file, streamed on to the file-sharing server.
#include <boost/asio/awaitable.hpp>

#include <optional>

#include "app/http_conn.h"

namespace vesk::app {

class HttpServer;

asio::awaitable<std::optional<Answer>> uploadFile(HttpServer& server, HttpConn& conn, RequestParser& parser);

}  // namespace vesk::app
