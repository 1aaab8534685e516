/*
 * Sends one GET to a sharing server's address and turns the result into a small JSON verdict for
 * the page.
 */
#include "sharing/probe.h"

#include "base/json_bounded.h"
#include "sharing/upload.h"

namespace vesk::sharing {

nlohmann::json judgeProbe(const net::HttpResult& result) {
  if (!result.response) return {{"ok", false}, {"error", result.error}};
  const net::HttpResponse& res = *result.response;
  const nlohmann::json reply = parseJsonBounded(res.body);
  // A reply only counts as the upload script when it is a JSON object with "ok" set to boolean
  // true, whatever the HTTP status.
  if (!reply.is_discarded() && reply.is_object()) {
    const auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
      // A limit missing from the reply becomes null rather than making the probe fail.
      auto field = [&](const char* name) { return reply.contains(name) ? reply[name] : nlohmann::json(nullptr); };
      return {{"ok", true}, {"max", field("max_bytes")}, {"user", field("user_bytes")}, {"keep", field("keep_secs")}};
    }
  }
  return {{"ok", false}, {"error", "The address answered " + res.statusLine() + " but isn't the Vesk upload script"}};
}

asio::awaitable<nlohmann::json> probeServer(std::string url) {
  net::HttpRequest req;
  req.url = std::move(url);
  req.headers = {{"User-Agent", userAgent()}};
  req.timeout = kProbeTimeLimit;
  req.maxBody = kProbeReplyBytes;
  co_return judgeProbe(co_await net::httpFetch(std::move(req)));
}

}  // namespace vesk::sharing
