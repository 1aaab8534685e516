// The SASL login against a scripted server: SCRAM-SHA-256 when listed (the server's side computed
// here from the password), its pieces of 400, a server that cannot prove its key, and PLAIN as
// the fallback when SCRAM is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "irc/sasl_scram.h"
#include "support/conn_harness.h"

namespace vesk::test {
namespace {

using irc::base64Decode;
using irc::base64Encode;

config::Network scramNet() {
  config::Network n;
  n.SASLUser = "acct";
  n.SASLPass = "pencil";
  return n;
}

// What the server sends, in the pieces a client would use: 400 at most, "+" after a full one.
void sendPieces(ConnHarness& h, const std::string& text) {
  const std::string enc = base64Encode(text);
  size_t pos = 0;
  for (; enc.size() - pos >= 400; pos += 400) h.server.send("AUTHENTICATE " + enc.substr(pos, 400));
  h.server.send("AUTHENTICATE " + (pos < enc.size() ? enc.substr(pos) : std::string("+")));
}

// The client's next whole message, its pieces joined.
std::string readPieces(ConnHarness& h) {
  std::string enc;
  for (;;) {
    auto l = h.server.waitForPrefix("AUTHENTICATE ");
    if (!l) return "<none>";
    const std::string arg = l->substr(13);
    if (arg != "+") enc += arg;
    if (arg.size() != 400) break;
  }
  return base64Decode(enc).value_or("<not base64>");
}

// Takes the first "key=" in msg, up to the next comma or the end. For "n=acct,r=abc" and key "r"
// it gives "abc"; an absent key gives an empty string.
std::string attr(const std::string& msg, const std::string& key) {
  const size_t at = msg.find(key + "=");
  if (at == std::string::npos) return {};
  const size_t end = msg.find(',', at);
  return msg.substr(at + key.size() + 1, end == std::string::npos ? std::string::npos : end - at - key.size() - 1);
}

// Up to the client's final message; returns the server's signature for it (empty when the
// client's proof is wrong).
std::string scramUpToProof(ConnHarness& h, const std::string& serverNonceTail) {
  h.connect();
  h.server.send(":s CAP * LS :sasl=PLAIN,SCRAM-SHA-256");
  EXPECT_TRUE(h.server.waitForPrefix("CAP REQ :sasl"));
  h.server.send(":s CAP * ACK :sasl");
  EXPECT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE SCRAM-SHA-256"; }));
  h.server.send("AUTHENTICATE +");
  const std::string first = readPieces(h);
  EXPECT_EQ(first.rfind("n,,n=acct,r=", 0), 0u) << first;
  const std::string bare = first.substr(3);
  const std::string salt = "0123456789abcdef";
  const std::string serverFirst = "r=" + attr(bare, "r") + serverNonceTail + ",s=" + base64Encode(salt) + ",i=4096";
  sendPieces(h, serverFirst);
  const std::string final = readPieces(h);
  // When there is no ",p=", find gives npos and the whole message is kept.
  const std::string withoutProof = final.substr(0, final.find(",p="));
  EXPECT_EQ(withoutProof, "c=biws,r=" + attr(bare, "r") + serverNonceTail);
  const auto keys = irc::scramSha256Keys("pencil", salt, 4096, bare + "," + serverFirst + "," + withoutProof);
  if (attr(final, "p") != base64Encode(keys.clientProof)) return {};
  return base64Encode(keys.serverSignature);
}

TEST(Sasl, ScramIsPreferredWhereListedAndChecksTheServersProof) {
  // A short server nonce, and one long enough that each side's message goes in several pieces.
  for (size_t tail : {8u, 700u}) {
    SCOPED_TRACE(tail);
    ConnHarness h(scramNet());
    const std::string signature = scramUpToProof(h, std::string(tail, 'x'));
    ASSERT_FALSE(signature.empty()) << "the client's proof is wrong";
    sendPieces(h, "v=" + signature);
    // After a valid signature the client answers with an empty "+" and waits for the numerics.
    ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE +"; }));
    h.server.send(":s 900 me me!u@h acct :You are now logged in as acct");
    h.server.send(":s 903 me :SASL authentication successful");
    ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "CAP END"; }));
    h.feed({});
    EXPECT_EQ(h.texts("*").back(), "SASL authentication successful");
    // The password itself never went out.
    for (const auto& l : h.server.received()) EXPECT_EQ(l.find(base64Encode("pencil")), std::string::npos) << l;
  }
}

// A signature of 32 wrong bytes makes the client abort with "AUTHENTICATE *". It does not fall
// back to PLAIN. After 906 negotiation still ends, and the reason is shown before the server's
// abort text.
TEST(Sasl, AServerThatCannotProveTheKeyGetsNoPassword) {
  ConnHarness h(scramNet());
  ASSERT_FALSE(scramUpToProof(h, "srv").empty());
  sendPieces(h, "v=" + base64Encode(std::string(32, 'z')));
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE *"; }));
  h.server.send(":s 906 me :SASL authentication aborted");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "CAP END"; }));
  h.feed({});
  const auto texts = h.texts("*");
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "SASL: SCRAM-SHA-256: the server could not prove it knows the account's key"),
            texts.end());
  EXPECT_EQ(texts.back(), "SASL: SASL authentication aborted");
  for (const auto& l : h.server.received()) EXPECT_NE(l, "AUTHENTICATE PLAIN");
}

// The first 904 moves from SCRAM to PLAIN. The second 904 ends negotiation rather than trying
// again.
TEST(Sasl, RefusedScramFallsBackToPlainOnce) {
  ConnHarness h(scramNet());
  h.connect();
  h.server.send(":s CAP * LS :sasl=SCRAM-SHA-256,PLAIN");
  h.server.send(":s CAP * ACK :sasl");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE SCRAM-SHA-256"; }));
  h.server.send(":s 904 me :SASL authentication failed");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE PLAIN"; }));
  h.server.send("AUTHENTICATE +");
  // The explicit length 16 keeps the embedded NUL separators.
  EXPECT_EQ(readPieces(h), std::string("acct\0acct\0pencil", 16));
  h.server.send(":s 904 me :SASL authentication failed");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "CAP END"; }));
  h.feed({});
  const auto texts = h.texts("*");
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "SASL: SCRAM-SHA-256 was refused (SASL authentication failed); trying PLAIN");
  EXPECT_EQ(texts.back(), "SASL: SASL authentication failed");
}

// Both challenges must make the client abort with "*".
TEST(Sasl, ABadChallengeEndsTheExchange) {
  const char* challenges[] = {"not base64!", "r=someone-else,s=c2FsdA==,i=4096"};
  for (const char* bad : challenges) {
    SCOPED_TRACE(bad);
    ConnHarness h(scramNet());
    h.connect();
    h.server.send(":s CAP * LS :sasl=SCRAM-SHA-256");
    h.server.send(":s CAP * ACK :sasl");
    ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE SCRAM-SHA-256"; }));
    h.server.send("AUTHENTICATE +");
    readPieces(h);
    // The "!" marks the case that is sent as it is, because sendPieces would encode it into valid
    // base64.
    if (std::string(bad).find('!') != std::string::npos) h.server.send(std::string("AUTHENTICATE ") + bad);
    else sendPieces(h, bad);
    ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE *"; }));
  }
}

// An ACK for another capability in the middle of the login neither restarts SASL nor ends
// negotiation early: exactly one AUTHENTICATE PLAIN and one CAP END go out.
TEST(Sasl, ALaterAckDuringTheLoginLeavesItAlone) {
  // Services came up meanwhile: the server offers more, we ask, and it grants while we log in.
  ConnHarness h(scramNet());
  h.connect();
  h.server.send(":s CAP * LS :sasl");
  h.server.send(":s CAP * ACK :sasl");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE PLAIN"; }));
  h.server.send(":s CAP * ACK :multi-prefix");
  h.server.send("AUTHENTICATE +");
  EXPECT_EQ(readPieces(h), std::string("acct\0acct\0pencil", 16));
  h.server.send(":s 903 me :SASL authentication successful");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "CAP END"; }));
  int starts = 0, ends = 0;
  for (const auto& l : h.server.received()) {
    // Each comparison adds 1 when it is true and 0 when it is false.
    starts += l == "AUTHENTICATE PLAIN";
    ends += l == "CAP END";
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace vesk::test
