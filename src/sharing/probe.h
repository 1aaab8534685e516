#pragma once
// The probe of a sharing server ("uploadtest"): a GET on the upload address, whose JSON reply
// gives the server's limits.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "net/asio.h"
#include "net/http_client.h"

namespace vesk::sharing {

inline constexpr std::chrono::seconds kProbeTimeLimit{12};
inline constexpr size_t kProbeReplyBytes = 8192;

// {"ok":true,"max","user","keep"} or {"ok":false,"error"}.
nlohmann::json judgeProbe(const net::HttpResult& result);
// Probes `url` on the caller's executor.
asio::awaitable<nlohmann::json> probeServer(std::string url);

}  // namespace vesk::sharing
