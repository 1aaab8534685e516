/*
 * Runs the client side of SCRAM-SHA-256 on OpenSSL, plus the base64 helpers the SASL code shares.
 * A ScramSha256 is driven in order: clientFirst builds the opening message and keeps its bare
 * part, clientFinal checks the server's challenge, derives the proof and remembers the signature
 * the server must send back, and serverFinal compares that signature. Every failure goes through
 * fail, which records the reason and wipes the password. The password is also wiped once the keys
 * are derived, so it never outlives the exchange.
 */
#include "irc/sasl_scram.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace vesk::irc {

namespace {

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string hmac(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // With SHA-256 the result is 32 bytes, well within EVP_MAX_MD_SIZE.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string sha256(std::string_view data) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(bytes(data), data.size(), out);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string xorBytes(std::string a, std::string_view b) {
  // The result keeps a's length, and only positions both strings share are combined; the SCRAM
  // keys passed here are both 32 bytes.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) a[i] = static_cast<char>(a[i] ^ b[i]);
  return a;
}

// "=" and "," are the only characters a name cannot carry as they are.
std::string saslName(std::string_view name) {
  std::string out;
  // For example, "a,b=c" becomes "a=2Cb=3Dc".
  for (char ch : name) {
    if (ch == '=') out += "=3D";
    else if (ch == ',') out += "=2C";
    else out.push_back(ch);
  }
  return out;
}

// The value of attribute `key` ("r", "s", ...) in "a=x,b=y"; nullopt when absent.
std::optional<std::string_view> attribute(std::string_view msg, char key) {
  size_t pos = 0;
  // Scanning up to and including size() also checks the part after the last comma. The first part
  // that starts with the key and "=" wins, so for "r=abc,s=xyz" and 's' the result is "xyz".
  while (pos <= msg.size()) {
    size_t end = msg.find(',', pos);
    if (end == std::string_view::npos) end = msg.size();
    std::string_view part = msg.substr(pos, end - pos);
    if (part.size() >= 2 && part[0] == key && part[1] == '=') return part.substr(2);
    pos = end + 1;
  }
  return std::nullopt;
}

std::string randomNonce() {
  // 18 bytes are a multiple of 3, so the nonce is 24 base64 characters with no "=" padding and no
  // comma.
  unsigned char raw[18];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("no random bytes for the SCRAM nonce");
  return base64Encode(std::string_view(reinterpret_cast<char*>(raw), sizeof raw));
}

}  // namespace

std::string base64Encode(std::string_view in) {
  // Every 3 input bytes, and any partial group at the end, become 4 characters: 5 bytes give 8.
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(in), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::string> base64Decode(std::string_view in) {
  // An empty input passes every check and decodes to an empty string.
  if (in.size() % 4 != 0) return std::nullopt;
  // OpenSSL takes "=" anywhere; padding is only at the end, at most two.
  size_t pad = 0;
  while (pad < 2 && pad < in.size() && in[in.size() - 1 - pad] == '=') ++pad;
  for (size_t i = 0; i + pad < in.size(); ++i) {
    const char ch = in[i];
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                    ch == '+' || ch == '/';
    if (!ok) return std::nullopt;
  }
  std::string out(in.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes(in), static_cast<int>(in.size()));
  if (n < 0) return std::nullopt;
  // Four characters ending in "==" are counted as 3 bytes, of which 1 is real.
  out.resize(static_cast<size_t>(n) - pad);  // EVP_DecodeBlock counts the padding as bytes
  return out;
}

ScramKeys scramSha256Keys(std::string_view password, std::string_view salt, long rounds,
                          std::string_view authMessage) {
  // The PBKDF2 output is the salted password, and it is as long as one SHA-256 digest.
  std::string salted(SHA256_DIGEST_LENGTH, '\0');
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes(salt), static_cast<int>(salt.size()),
                    static_cast<int>(rounds), EVP_sha256(), static_cast<int>(salted.size()),
                    reinterpret_cast<unsigned char*>(salted.data()));
  const std::string clientKey = hmac(salted, "Client Key");
  const std::string storedKey = sha256(clientKey);
  const std::string serverKey = hmac(salted, "Server Key");
  OPENSSL_cleanse(salted.data(), salted.size());
  // The first key is the client proof (client key XOR the client signature); the second is the
  // server signature that serverFinal expects.
  return {xorBytes(clientKey, hmac(storedKey, authMessage)), hmac(serverKey, authMessage)};
}

// An empty nonce is replaced by a fresh random one; a given nonce is used unchanged.
ScramSha256::ScramSha256(std::string user, std::string password, std::string nonce)
    : user_(std::move(user)), password_(std::move(password)), nonce_(nonce.empty() ? randomNonce() : std::move(nonce)) {}

// Returns an empty string so that clientFinal can return it directly; serverFinal pairs it with
// false.
std::string ScramSha256::fail(std::string why) {
  error_ = std::move(why);
  OPENSSL_cleanse(password_.data(), password_.size());
  return {};
}

std::string ScramSha256::clientFirst() {
  // The bare part is kept because the auth message of clientFinal begins with it.
  clientFirstBare_ = "n=" + saslName(user_) + ",r=" + nonce_;
  return "n,," + clientFirstBare_;
}

std::string ScramSha256::clientFinal(std::string_view serverFirst) {
  if (clientFirstBare_.empty()) return fail("the server answered before we began");
  if (attribute(serverFirst, 'm')) return fail("the server asks for an extension we do not know");
  const auto nonce = attribute(serverFirst, 'r');
  const auto salt64 = attribute(serverFirst, 's');
  const auto roundsText = attribute(serverFirst, 'i');
  if (!nonce || !salt64 || !roundsText) return fail("the server's challenge is incomplete");
  // The server's nonce must extend ours, or the exchange could be replayed from another one.
  if (nonce->size() <= nonce_.size() || nonce->substr(0, nonce_.size()) != nonce_)
    return fail("the server's nonce does not extend ours");
  const auto salt = base64Decode(*salt64);
  if (!salt || salt->empty()) return fail("the server's salt is not base64");
  long rounds = 0;
  auto [end, ec] = std::from_chars(roundsText->data(), roundsText->data() + roundsText->size(), rounds);
  // Trailing text such as "4096x" is refused along with non-numbers.
  if (ec != std::errc() || end != roundsText->data() + roundsText->size())
    return fail("the server's round count is not a number");
  if (rounds < kMinRounds || rounds > kMaxRounds)
    return fail("the server asks for " + std::string(*roundsText) + " rounds (we accept " +
                std::to_string(kMinRounds) + " to " + std::to_string(kMaxRounds) + ")");
  const std::string withoutProof = "c=biws,r=" + std::string(*nonce);
  // The auth message joins our bare first message, the server's challenge exactly as received, and
  // our final message without its proof.
  const std::string authMessage = clientFirstBare_ + "," + std::string(serverFirst) + "," + withoutProof;
  const ScramKeys keys = scramSha256Keys(password_, *salt, rounds, authMessage);
  OPENSSL_cleanse(password_.data(), password_.size());
  // Keeping the signature in base64 lets serverFinal compare it with the v= text directly; while
  // it is empty, clientFinal has not succeeded.
  expectedSignature_ = base64Encode(keys.serverSignature);
  return withoutProof + ",p=" + base64Encode(keys.clientProof);
}

bool ScramSha256::serverFinal(std::string_view text) {
  if (expectedSignature_.empty()) return fail("the server ended the exchange early"), false;
  if (auto e = attribute(text, 'e')) return fail("the server refused: " + std::string(*e)), false;
  const auto v = attribute(text, 'v');
  // CRYPTO_memcmp takes as long whatever bytes differ, and it needs equal lengths, which is why
  // the sizes are compared first.
  if (!v || v->size() != expectedSignature_.size() ||
      CRYPTO_memcmp(v->data(), expectedSignature_.data(), expectedSignature_.size()) != 0)
    return fail("the server could not prove it knows the account's key"), false;
  return true;
}

}  // namespace vesk::irc
