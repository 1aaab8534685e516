// Address classes, dial rules and bounded numbers for DCC requests.
#include "dcc/peer_rules.h"

#include <boost/asio/ip/address.hpp>

#include <array>

namespace vesk::dcc {

namespace asio = boost::asio;

// Accumulates digit by digit and refuses before passing max, since v*10+digit exceeds max exactly
// when v > (max-digit)/10. With max 65535, "65535" passes (6553 is not above 65530/10 = 6553) and
// "65536" fails (6553 is above 65529/10 = 6552). More than 20 characters is refused outright, as
// no uint64_t value has more digits.
std::optional<uint64_t> parseDecimal(std::string_view s, uint64_t max) {
  if (s.empty() || s.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (v > (max - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

namespace {

AddrClass classifyV4(const asio::ip::address_v4& a) {
  const uint32_t v = a.to_uint();
  // Compares only the leading bits of v and net: with bits 12 both are shifted right by 20, so any
  // v whose top 12 bits equal those of net matches.
  const auto in = [v](uint32_t net, int bits) { return (v >> (32 - bits)) == (net >> (32 - bits)); };
  if (in(0x7F000000, 8)) return AddrClass::Loopback;
  if (in(0x00000000, 8)) return AddrClass::Unspecified;
  if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10) ||
      in(0xA9FE0000, 16) || in(0xE0000000, 4) || in(0xF0000000, 4))
    return AddrClass::Private;
  return AddrClass::Public;
}

}  // namespace

AddrClass classifyAddress(const std::string& ip) {
  boost::system::error_code ec;
  const auto a = asio::ip::make_address(ip, ec);
  if (ec) return AddrClass::Invalid;
  if (a.is_v4()) return classifyV4(a.to_v4());
  const auto v6 = a.to_v6();
  // A v4-mapped IPv6 address is judged by the IPv4 address it carries, so it cannot rank higher
  // than its IPv4 form.
  if (v6.is_v4_mapped()) return classifyV4(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
  if (v6.is_loopback()) return AddrClass::Loopback;
  if (v6.is_unspecified()) return AddrClass::Unspecified;
  const auto b = v6.to_bytes();
  // (b[0] & 0xFE) == 0xFC holds for a first byte of 0xFC or 0xFD.
  if (v6.is_link_local() || v6.is_multicast() || (b[0] & 0xFE) == 0xFC) return AddrClass::Private;
  return AddrClass::Public;
}

bool mayDialUnasked(const std::string& ip, int port, bool ircOverLoopback) {
  if (port < 1024 || port > 65535) return false;
  const AddrClass c = classifyAddress(ip);
  return c == AddrClass::Public || (ircOverLoopback && c == AddrClass::Loopback);
}

std::string stripBidi(std::string_view name) {
  // Every one of them is three bytes in UTF-8; U+061C is two.
  static constexpr std::array<std::string_view, 12> kMarks = {
      "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066",
      "\u2067", "\u2068", "\u2069", "\u200E", "\u200F", "\u061C"};
  std::string out;
  out.reserve(name.size());
  // Scans byte by byte: a mark found at i is skipped whole and any other byte is copied alone, so
  // other characters pass through unchanged and the output is never longer than the input.
  for (size_t i = 0; i < name.size();) {
    bool hit = false;
    for (auto m : kMarks)
      if (name.substr(i, m.size()) == m) {
        i += m.size();
        hit = true;
        break;
      }
    if (!hit) out.push_back(name[i++]);
  }
  return out;
}

}  // namespace vesk::dcc
