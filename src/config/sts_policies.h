// The remembered STS policies of config.json: which host must be reached over TLS, on which
// port, until when.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/config.h"

namespace vesk::config {

// The key a host's policy is kept under: its name in ASCII lower case.
std::string stsKey(const std::string& host);

// The policy for host that has not expired at `now` (Unix seconds), if any.
std::optional<StsPolicy> activeStsPolicy(const Config& c, const std::string& host, std::int64_t now);

// Keeps only policies that could be used: a port from 1 to 65535 and a positive expiry.
void dropUnusablePolicies(Config& c);

// A record posted by the page does not carry policies (the servers set them): it gets those of
// `current` except those of hosts its networks no longer use: deleting a network (or changing
// its host) forgets the policy.
void keepPolicies(Config& posted, const Config& current);

}  // namespace vesk::config
