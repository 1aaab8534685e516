#pragma once
// SASL SCRAM-SHA-256, the client's side: the password never crosses the wire, and the server
// proves it knows the account's key before we count the login as done.
#include <optional>
#include <string>
#include <string_view>

namespace vesk::irc {

class ScramSha256 {
 public:
  // `nonce` empty: a fresh random one (tests pass their own).
  ScramSha256(std::string user, std::string password, std::string nonce = {});

  // Each step answers the text to send, or an error that ends the exchange (`failed()`).
  std::string clientFirst();
  std::string clientFinal(std::string_view serverFirst);
  // True when the server's signature is the one its key gives.
  bool serverFinal(std::string_view text);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Fewer rounds would let a server that is not ours guess the password cheaply from the proof;
  // more would hold the network thread.
  static constexpr long kMinRounds = 4096, kMaxRounds = 100000;

 private:
  std::string fail(std::string why);

  std::string user_, password_, nonce_;
  std::string clientFirstBare_, expectedSignature_, error_;
};

// The proof and the server's signature for one exchange (RFC 5802), for the tests' server too.
struct ScramKeys {
  std::string clientProof, serverSignature;  // raw bytes
};
ScramKeys scramSha256Keys(std::string_view password, std::string_view salt, long rounds,
                          std::string_view authMessage);

std::string base64Encode(std::string_view in);
std::optional<std::string> base64Decode(std::string_view in);

}  // namespace vesk::irc
