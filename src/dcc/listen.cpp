// A listening port for DCC from the user's range.
#include <boost/asio/ip/v6_only.hpp>

#include <fmt/format.h>

#include "config/store.h"
#include "dcc/negotiate.h"
#include "base/text.h"

namespace vesk::dcc {

namespace {

// Digits only, at most 12, so the value stays far below the int64 limit. An empty string, a sign
// or a space gives nullopt.
std::optional<int64_t> number(const std::string& s) {
  if (s.empty() || s.size() > 12) return std::nullopt;
  int64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + (ch - '0');
  }
  return v;
}

// "6000 - 6010" gives {6000, 6010}, and "6000" gives {6000, 6000}. "6010-6000" gives {6010, 6010}.
// An empty setting or an unreadable low end gives the default {5000, 5050}.
std::pair<int64_t, int64_t> portRange(const std::string& setting) {
  const std::string s = trimCopy(setting);
  if (s.empty()) return {5000, 5050};
  const size_t dash = s.find('-');
  auto lo = number(trimCopy(s.substr(0, dash)));
  if (!lo) return {5000, 5050};
  if (dash == std::string::npos) return {*lo, *lo};
  auto hi = number(trimCopy(s.substr(dash + 1)));
  return {*lo, hi && *hi >= *lo ? *hi : *lo};
}

// All interfaces: both address families where the system has IPv6, else IPv4 alone.
std::shared_ptr<tcp::acceptor> open(asio::io_context& io, int port, error_code& ec) {
  for (const auto& ep : {tcp::endpoint(tcp::v6(), static_cast<unsigned short>(port)),
                         tcp::endpoint(tcp::v4(), static_cast<unsigned short>(port))}) {
    auto ln = std::make_shared<tcp::acceptor>(io);
    ec = {};
    ln->open(ep.protocol(), ec);
    if (ec) continue;
    // Lets the IPv6 socket take IPv4 peers too. Its error is dropped at the reset below.
    if (ep.protocol() == tcp::v6()) ln->set_option(asio::ip::v6_only(false), ec);
#ifndef _WIN32
    ln->set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    // Only bind and listen decide whether this family succeeds.
    ec = {};
    ln->bind(ep, ec);
    if (!ec) ln->listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return ln;
    // A port taken on one family is taken for us; try the other family only when IPv6 is missing.
    if (ep.protocol() == tcp::v6() && ec != asio::error::address_family_not_supported) return nullptr;
  }
  return nullptr;
}

}  // namespace

// The range as shown to the user in messages.
std::string dccPortsText(Registry& r) {
  const std::string s = trimCopy(r.env.store.settings()->DccPorts);
  return s.empty() ? "5000-5050" : s;
}

std::variant<Listening, std::string> dccListen(Registry& r) {
  const auto [lo, hi] = portRange(r.env.store.settings()->DccPorts);
  std::string last;
  // Ports above 65535 are never tried. If lo is above that, no port is tried and the "no free
  // port" text results.
  for (int64_t p = lo; p <= std::min<int64_t>(hi, 65535); ++p) {
    error_code ec;
    if (auto ln = open(r.env.io, static_cast<int>(p), ec)) {
      error_code ignored;
      // The port is read back from the bound socket instead of taken from p.
      return Listening{ln, ln->local_endpoint(ignored).port()};
    }
    // Only the last port's error is kept for the message.
    last = ec.message();
  }
  if (last.empty()) return fmt::format("no free port in {}-{}", lo, hi);
  return last;
}

asio::awaitable<std::optional<Advertised>> dccAdvertise(Registry& r, DccPtr d) {
  auto lst = dccListen(r);
  if (auto* err = std::get_if<std::string>(&lst)) {
    r.dccSetState(d, "failed", "Couldn't open a port: " + *err);
    co_return std::nullopt;
  }
  Advertised adv;
  adv.ln = std::get<Listening>(lst).ln;
  adv.port = std::get<Listening>(lst).port;
  {
    std::lock_guard lk(d->mu);
    d->ln = adv.ln;
  }
  const std::string cid = d->CID;
  // Kept apart from the assignment: g++ 12 mishandles co_await inside larger expressions.
  std::string ip = co_await dccMyIP(r, cid);
  adv.ip = dccFormatIP(ip);
  co_return adv;
}

}  // namespace vesk::dcc
