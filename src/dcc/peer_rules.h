#pragma once
// Which DCC peers Vesk dials without the user saying so, and how many offers it holds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::dcc {

// Offers waiting for an answer, per sender and in all; more are dropped unseen.
inline constexpr size_t kMaxOffersPerSender = 5;
inline constexpr size_t kMaxOffers = 50;

// A decimal of at most max, digits only; nothing when it is empty, not a number or too big.
std::optional<uint64_t> parseDecimal(std::string_view s, uint64_t max);

enum class AddrClass { Public, Loopback, Unspecified, Private, Invalid };
// IPv4 and IPv6 text (v4-mapped IPv6 as its IPv4). Private covers the RFC 1918, shared,
// link-local, unique-local, multicast and broadcast ranges.
AddrClass classifyAddress(const std::string& ip);

// Whether an address and port given by a peer may be dialled without the user's click: a
// public address and an unprivileged port. When our own IRC link runs over loopback (a local
// server or bouncer), loopback peers are normal and allowed too; an unspecified address or a
// privileged port never is.
bool mayDialUnasked(const std::string& ip, int port, bool ircOverLoopback);

// Strips the characters that reorder text on screen (U+202A..U+202E, U+2066..U+2069, U+200E,
// U+200F, U+061C) so "photo\u202Egpj.exe" cannot pass for a picture.
std::string stripBidi(std::string_view name);

}  // namespace vesk::dcc
