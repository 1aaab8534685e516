#pragma once
// The JSON endpoints: each gets the parsed body of a POST that carried the token, and its answer
// is written for it (http_routes.cpp holds the table).
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace vesk::app {

class App;

// No answer of its own means {"ok":true}.
using ApiAnswer = std::optional<nlohmann::json>;
// Runs on the page server's thread and must never block it: what touches a connection or DCC
// awaits App::onNetwork, what touches the disk awaits App::onJobs.
using Endpoint = boost::asio::awaitable<ApiAnswer> (*)(App&, nlohmann::json body);

inline constexpr size_t kMaxBody = 4u << 20;

// A body that is empty, not JSON, not an object or too large counts as an empty object.
nlohmann::json parseBody(const std::string& text, bool tooLarge);

// Field readers: a missing field or one of another type reads as empty.
std::string strField(const nlohmann::json& body, const char* name);
bool boolField(const nlohmann::json& body, const char* name);

}  // namespace vesk::app
