#pragma once
#include <string>
#include <string_view>

namespace vesk {

// 16 bytes from the cryptographic source as 32 lower-case hex digits; throws when the source fails.
std::string newToken();
// Hex digits of n random bytes (ids of uploads and DCC folders).
std::string randomHex(size_t n);
// Compares without leaking where the first difference is.
bool tokenEquals(std::string_view a, std::string_view b);

}  // namespace vesk
