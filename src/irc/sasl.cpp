#include "irc/sasl.h"

#include <string_view>

#include "irc/conn.h"
#include "irc/handlers.h"

namespace vesk::irc {

namespace {

constexpr size_t kSaslChunk = 400;
// A server's SCRAM messages are a few hundred bytes; more is not a login.
constexpr size_t kMaxSaslIn = 8192;
constexpr const char* kScram = "SCRAM-SHA-256";
constexpr const char* kExternal = "EXTERNAL";

bool lists(const std::string& mechs, std::string_view mech) {
  size_t pos = 0;
  while (pos <= mechs.size()) {
    size_t end = mechs.find(',', pos);
    if (end == std::string::npos) end = mechs.size();
    if (std::string_view(mechs).substr(pos, end - pos) == mech) return true;
    pos = end + 1;
  }
  return false;
}

std::string offeredMechs(const Conn& c) {
  for (const auto& tok : c.capLS)
    if (tok.rfind("sasl=", 0) == 0) return tok.substr(5);
  return {};
}

// EXTERNAL needs the client certificate on this link: TLS with the network's certificate files.
bool canExternal(const Conn& c) { return c.linkTls && !c.Net.CertFile.empty(); }

bool hasPassword(const Conn& c) { return !c.Net.SASLUser.empty() && !c.Net.SASLPass.empty(); }

// The password mechanism to use with this list (empty: the server did not say), or none.
std::string passwordMech(const Conn& c, const std::string& mechs) {
  if (!hasPassword(c)) return {};
  if (lists(mechs, kScram)) return kScram;
  if (mechs.empty() || lists(mechs, "PLAIN")) return "PLAIN";
  return {};
}

// The payload in pieces of 400; a last piece of exactly 400 is followed by "+".
void sendPayload(Conn& c, const std::string& enc) {
  size_t pos = 0;
  for (; enc.size() - pos >= kSaslChunk; pos += kSaslChunk) c.reply("AUTHENTICATE " + enc.substr(pos, kSaslChunk));
  c.reply("AUTHENTICATE " + (pos < enc.size() ? enc.substr(pos) : std::string("+")));
}

void beginMech(Conn& c, const std::string& mech) {
  auto s = std::make_shared<SaslState>();
  s->mech = mech;
  s->awaiting = true;
  if (mech == kScram) s->scram = std::make_unique<ScramSha256>(c.Net.SASLUser, c.Net.SASLPass);
  c.sasl = std::move(s);
  c.reply("AUTHENTICATE " + mech);
}

void sendPlain(Conn& c) {
  const std::string& user = c.Net.SASLUser;
  std::string plain = user;
  plain.push_back('\0');
  plain += user;
  plain.push_back('\0');
  plain += c.Net.SASLPass;
  sendPayload(c, base64Encode(plain));
}

void abandon(Conn& c, const std::string& why) {
  c.sasl->abandoned = true;
  c.sasl->awaiting = false;
  c.sline(LineKind::Error, std::string("SASL: ") + kScram + ": " + why);
  c.reply("AUTHENTICATE *");
}

// One whole server message of the SCRAM exchange.
void scramStep(Conn& c, const std::string& text) {
  SaslState& s = *c.sasl;
  if (s.step == 1) {
    const std::string reply = s.scram->clientFinal(text);
    if (s.scram->failed()) return abandon(c, s.scram->error());
    s.step = 2;
    sendPayload(c, base64Encode(reply));
  } else if (s.step == 2) {
    if (!s.scram->serverFinal(text)) return abandon(c, s.scram->error());
    s.step = 3;
    s.awaiting = false;
    c.reply("AUTHENTICATE +");
  }
}

// AUTHENTICATE <base64 piece> | AUTHENTICATE +
// Answered only while an exchange we began waits for it: an unasked "+" would otherwise get the
// password.
void onAuthenticate(Conn& c, const Msg& m) {
  if (!c.sasl || !c.sasl->awaiting) return;
  SaslState& s = *c.sasl;
  const std::string& arg = m.Arg(0);
  if (s.mech == kExternal) {
    // The identity is the certificate's: an empty answer.
    if (arg != "+") return;
    s.awaiting = false;
    c.reply("AUTHENTICATE +");
    return;
  }
  if (s.mech != kScram) {
    if (arg != "+") return;
    s.awaiting = false;
    return sendPlain(c);
  }
  if (s.step == 0) {
    if (arg != "+") return;
    s.step = 1;
    return sendPayload(c, base64Encode(s.scram->clientFirst()));
  }
  if (arg != "+") s.in += arg;
  if (s.in.size() > kMaxSaslIn) return abandon(c, "the server's message is too long");
  if (arg.size() == kSaslChunk) return;  // more pieces follow
  const auto text = base64Decode(s.in);
  s.in.clear();
  if (!text) return abandon(c, "the server's message is not base64");
  scramStep(c, *text);
}

void onSaslLoggedIn(Conn& c, const Msg& m) { c.sline(LineKind::Info, m.Last()); }

void onSaslSuccess(Conn& c, const Msg&) {
  // The server has our proof, never the password; still, say that it did not prove its side.
  if (c.sasl && c.sasl->scram && c.sasl->step < 3)
    c.sline(LineKind::Error, "SASL: the server logged us in without proving it knows the account's key");
  c.sasl.reset();
  c.sline(LineKind::Info, "SASL authentication successful");
  c.reply("CAP END");
}

void onSaslFailure(Conn& c, const Msg& m) {
  // The certificate was not taken: the password, where there is one.
  if (m.Cmd == "904" && c.sasl && c.sasl->mech == kExternal) {
    if (const std::string next = passwordMech(c, offeredMechs(c)); !next.empty()) {
      c.sline(LineKind::Info, std::string("SASL: ") + kExternal + " was refused (" + m.Last() + "); trying " + next);
      return beginMech(c, next);
    }
  }
  // Accounts without SCRAM keys are refused by mechanism: PLAIN once more. Not after we ended
  // the exchange ourselves: that server did not prove it knows the account.
  if (m.Cmd == "904" && c.sasl && c.sasl->scram && !c.sasl->abandoned) {
    c.sline(LineKind::Info, std::string("SASL: ") + kScram + " was refused (" + m.Last() + "); trying PLAIN");
    return beginMech(c, "PLAIN");
  }
  c.sasl.reset();
  c.sline(LineKind::Error, "SASL: " + m.Last());
  c.reply("CAP END");
}

}  // namespace

bool wantSasl(const Conn& c, const std::string& value) {
  if (canExternal(c) && (value.empty() || lists(value, kExternal))) return true;
  return !passwordMech(c, value).empty();
}

void startSasl(Conn& c) {
  const std::string mechs = offeredMechs(c);
  if (canExternal(c) && (mechs.empty() || lists(mechs, kExternal))) return beginMech(c, kExternal);
  const std::string mech = passwordMech(c, mechs);
  beginMech(c, mech.empty() ? "PLAIN" : mech);
}

void addSaslHandlers(HandlerTable& t) {
  t.add("AUTHENTICATE", onAuthenticate, 1);
  t.add("900", onSaslLoggedIn, 1);
  t.add("903", onSaslSuccess);
  for (const char* code : {"902", "904", "905", "906", "907"}) t.add(code, onSaslFailure, 1);
}

}  // namespace vesk::irc
