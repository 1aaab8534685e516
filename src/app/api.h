#pragma once
// The JSON endpoints behind the token-and-POST wrapper, by name.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace vesk::app {

class App;

// No answer of its own means {"ok":true}.
using ApiAnswer = std::optional<nlohmann::json>;
using Endpoint = std::function<ApiAnswer(App&, const nlohmann::json& body)>;

const std::map<std::string, Endpoint>& apiEndpoints();

// Endpoints whose answer waits on the network: they run on the HTTP server's executor and must
// never block it.
using AwaitingEndpoint = std::function<boost::asio::awaitable<ApiAnswer>(App&, nlohmann::json body)>;
const std::map<std::string, AwaitingEndpoint>& awaitingApiEndpoints();

inline constexpr size_t kMaxBody = 4u << 20;

// A body that is empty, not JSON, not an object or too large counts as an empty object.
nlohmann::json parseBody(const std::string& text, bool tooLarge);

// Field readers: a missing field or one of another type reads as empty.
std::string strField(const nlohmann::json& body, const char* name);
bool boolField(const nlohmann::json& body, const char* name);

}  // namespace vesk::app
