// The address we advertise in offers and passive replies.
#include <boost/asio/ip/address.hpp>

#include "config/store.h"
#include "dcc/negotiate.h"
#include "irc/conn.h"
#include "base/text.h"
#include "irc/transport.h"
#include "net/http_client.h"

namespace vesk::dcc {

// Runs on the network thread; the service requests are asynchronous, each with its time limit.
asio::awaitable<std::string> dccMyIP(Registry& r, std::string cid) {
  if (auto set = trimCopy(r.env.store.settings()->DccIP); !set.empty()) co_return set;
  {
    std::lock_guard lk(r.mu);
    if (!r.extIP.empty()) co_return r.extIP;
  }
  for (const auto& url : r.env.ipServices) {
    net::HttpRequest req;
    req.url = url;
    req.timeout = r.env.timings.ipLookup;
    req.maxBody = 64;
    auto res = co_await net::httpFetch(std::move(req));
    if (!res.response) continue;
    error_code ec;
    auto a = asio::ip::make_address(trimCopy(res.response->body.substr(0, 64)), ec);
    if (ec) continue;
    std::lock_guard lk(r.mu);
    r.extIP = a.to_string();
    co_return r.extIP;
  }
  if (auto c = r.env.conn(cid)) {
    if (c->nc)
      if (auto local = c->nc->localAddress(); !local.empty()) co_return local;
  }
  co_return "127.0.0.1";
}

}  // namespace vesk::dcc
