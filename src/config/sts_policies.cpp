/*
 * Keeps STS policies keyed by the host in ASCII lower case. Lookups, the cleanup after loading and
 * the carrying of policies into a posted record all go through stsKey, so a host written in mixed
 * case shares one entry with its lower-case form.
 */
#include "config/sts_policies.h"

#include <set>

namespace vesk::config {

std::string stsKey(const std::string& host) {
  std::string out = host;
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::optional<StsPolicy> activeStsPolicy(const Config& c, const std::string& host, std::int64_t now) {
  auto it = c.StsPolicies.find(stsKey(host));
  // A policy whose Expires equals now already counts as expired.
  if (it == c.StsPolicies.end() || it->second.Expires <= now) return std::nullopt;
  return it->second;
}

void dropUnusablePolicies(Config& c) {
  std::erase_if(c.StsPolicies, [](const auto& kv) {
    const StsPolicy& p = kv.second;
    return kv.first.empty() || p.Port < 1 || p.Port > 65535 || p.Expires <= 0;
  });
}

void keepPolicies(Config& posted, const Config& current) {
  std::set<std::string> before, after;
  for (const auto& n : current.Networks) before.insert(stsKey(n.Host));
  for (const auto& n : posted.Networks) after.insert(stsKey(n.Host));
  // Example: current networks use hosts a and b, the posted ones use b and c. a's policy is
  // dropped and b's is kept, as is the policy of a host d found in neither list.
  posted.StsPolicies.clear();
  // Hosts reached without a saved network (/server) keep theirs.
  for (const auto& [host, p] : current.StsPolicies)
    if (after.count(host) || !before.count(host)) posted.StsPolicies.emplace(host, p);
}

}  // namespace vesk::config
