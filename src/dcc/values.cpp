// Byte counts for people, and the random tokens and ids of DCC.
#include <openssl/rand.h>

#include <fmt/format.h>

#include <stdexcept>

#include "base/token.h"
#include "dcc/dcc.h"

namespace vesk::dcc {

// Steps are powers of 1024: below 1024 the count is printed whole (negative counts too), then KB
// and MB with one decimal and GB with two; 1536 gives "1.5 KB".
std::string fmtBytes(int64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  const double v = static_cast<double>(n);
  if (n < 1048576) return fmt::format("{:.1f} KB", v / 1024);
  if (n < 1073741824) return fmt::format("{:.1f} MB", v / 1048576);
  return fmt::format("{:.2f} GB", v / 1073741824);
}

std::string randToken() {
  unsigned char b[4];
  if (RAND_bytes(b, 4) != 1) throw std::runtime_error("the cryptographic random source failed");
  // The four random bytes are read big-endian into one 32-bit value.
  const uint32_t v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  // Folded into 100000 to 999999, so the token always has six digits; v = 1000000 gives 1000000 %
  // 900000 + 100000 = 200000.
  return std::to_string(v % 900000 + 100000);
}

std::string randID() { return randomHex(6); }

}  // namespace vesk::dcc
