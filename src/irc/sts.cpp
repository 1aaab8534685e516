#include "irc/sts.h"

#include <charconv>
#include <cstdlib>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "config/store.h"
#include "config/sts_policies.h"
#include "irc/app_hooks.h"
#include "irc/conn.h"
#include "irc/transport.h"

namespace vesk::irc {

namespace {

// Longer than any server means; keeps now + duration far from overflow.
constexpr int64_t kMaxDuration = int64_t{100} * 365 * 24 * 3600;
// A policy shown again within this of the expiry already kept is not saved again: a server
// repeating it cannot keep the disk busy.
constexpr int64_t kRenewSlack = 60;

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The value of key in "port=6697,duration=300,preload": digits only.
std::optional<int64_t> stsNumber(const std::string& value, const std::string& key) {
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t end = value.find(',', pos);
    if (end == std::string::npos) end = value.size();
    const std::string item = value.substr(pos, end - pos);
    if (item.rfind(key + "=", 0) == 0) {
      const std::string digits = item.substr(key.size() + 1);
      int64_t n = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size() || n < 0) return std::nullopt;
      return n;
    }
    pos = end + 1;
  }
  return std::nullopt;
}

// Drops the plain link and dials again at once; dialNetwork then makes it TLS.
void upgradeNow(Conn& c) {
  auto sock = std::move(c.nc);
  c.nc.reset();
  c.dropSends();
  ++c.gen;  // the plain link's reader retires
  if (sock) sock->close();
  c.State = ConnState::Disconnected;
  c.markDisconnected();
  c.connectNow();
}

}  // namespace

config::Network dialNetwork(Conn& c) {
  config::Network net = c.Net;
  const auto cfg = c.env.store.snapshot();
  const std::string key = config::stsKey(net.Host);
  int port = 0;
  if (auto p = config::activeStsPolicy(*cfg, net.Host, nowSeconds())) {
    port = p->Port;
  } else {
    if (cfg->StsPolicies.count(key)) c.env.app.saveStsPolicy(net.Host, std::nullopt);  // expired
    if (c.stsUpgradeHost == key) port = c.stsUpgradePort;
  }
  c.stsPort = port;
  c.stsAsked.reset();  // a new link, perhaps to another host: the configuration has caught up
  if (port) {
    // A policy is never weakened by the record: TLS, its port, and a certificate that verifies.
    if (!net.TLS || net.Port != port || net.Insecure)
      c.sline(LineKind::Info, fmt::format("Using TLS on port {} (the server's STS policy)", port));
    net.TLS = true;
    net.Port = port;
    net.Insecure = false;
  }
  c.linkTls = net.TLS;
  c.linkVerified = net.TLS && !net.Insecure;
  c.linkPort = net.Port;
  return net;
}

bool onStsCap(Conn& c, const std::string& value) {
  if (!c.linkTls) {
    // Only an instruction to upgrade; a plain link proves nothing, so nothing is kept.
    const auto port = stsNumber(value, "port");
    if (!port || *port < 1 || *port > 65535) return false;
    c.stsUpgradeHost = config::stsKey(c.Net.Host);
    c.stsUpgradePort = static_cast<int>(*port);
    c.sline(LineKind::Info, fmt::format("The server asks for TLS on port {} (STS): reconnecting", *port));
    upgradeNow(c);
    return true;
  }
  const auto duration = stsNumber(value, "duration");
  if (!duration) return false;
  if (!c.linkVerified) {
    c.sline(LineKind::Info, "The server's STS policy is not kept: its certificate was not verified");
    return false;
  }
  const std::string key = config::stsKey(c.Net.Host);
  const auto cfg = c.env.store.snapshot();
  const auto kept = cfg->StsPolicies.find(key);
  const config::StsPolicy* known = c.stsAsked ? &*c.stsAsked : kept != cfg->StsPolicies.end() ? &kept->second : nullptr;
  if (*duration == 0) {
    if (c.stsUpgradeHost == key) c.stsUpgradeHost.clear();
    if (known && known->Port != 0) {
      c.env.app.saveStsPolicy(c.Net.Host, std::nullopt);
      c.stsAsked = config::StsPolicy{};
    }
    return false;
  }
  const config::StsPolicy policy{c.linkPort, nowSeconds() + std::min(*duration, kMaxDuration)};
  if (known && known->Port == policy.Port && std::abs(known->Expires - policy.Expires) < kRenewSlack) return false;
  c.env.app.saveStsPolicy(c.Net.Host, policy);
  c.stsAsked = policy;
  return false;
}

std::string stsDialHint(int port) {
  return fmt::format(" (the server's STS policy requires TLS on port {} with a valid certificate: no plain "
                     "connection is tried)",
                     port);
}

std::string stsStopText() {
  return "Automatic reconnection stopped: the server's certificate could not be verified, and its STS policy "
         "rules out a plain connection or an invalid certificate.";
}

}  // namespace vesk::irc
