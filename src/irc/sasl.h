#pragma once
// The SASL login during registration: EXTERNAL (the client certificate) where one is set and the
// server lists it; then SCRAM-SHA-256 where listed, PLAIN otherwise and as the fallback when the
// server refuses SCRAM.
#include <memory>
#include <string>

#include "irc/sasl_scram.h"

namespace vesk::irc {

class Conn;
class HandlerTable;

struct SaslState {
  std::string mech;
  bool awaiting = false;   // a mechanism was named; the server's "+" is due
  int step = 0;            // SCRAM: the server's challenge (1), then its proof (2), then done (3)
  bool abandoned = false;  // we ended the exchange: no fallback
  std::string in;          // the server's base64 pieces gathered so far
  std::unique_ptr<ScramSha256> scram;
};

// Whether to ask for the "sasl" capability with this value (a mechanism list, or empty).
bool wantSasl(const Conn& c, const std::string& value);
// After the server granted "sasl": names the mechanism.
void startSasl(Conn& c);
void addSaslHandlers(HandlerTable& t);

}  // namespace vesk::irc
