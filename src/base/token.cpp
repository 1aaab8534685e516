/*
 * Random hex strings from OpenSSL's generator, and a comparison of two tokens whose time does not
 * depend on where they differ.
 */
#include "base/token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace vesk {

std::string randomHex(size_t n) {
  std::vector<unsigned char> buf(n);
  if (RAND_bytes(buf.data(), static_cast<int>(n)) != 1)
    throw std::runtime_error("the cryptographic random source failed");
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (unsigned char b : buf) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

// 16 random bytes, so 32 hex characters.
std::string newToken() { return randomHex(16); }

bool tokenEquals(std::string_view a, std::string_view b) {
  // The lengths are compared openly; only the contents go through the constant-time compare.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vesk
