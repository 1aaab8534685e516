// SCRAM-SHA-256 from the client's side: the exchange of RFC 7677's example, and every way a
// server's answer can be wrong.
#include "irc/sasl_scram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::test {
namespace {

using irc::ScramSha256;

// A fixed client nonce makes the client's messages repeatable; the r= value of kServerFirst starts
// with it, as a server nonce must.
constexpr const char* kNonce = "rOprNGfwEbeRWgbNEkqO";
constexpr const char* kServerFirst = "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";

// clientFirst yields the header "n,," followed by the name and the nonce. clientFinal adds the
// channel binding, the combined nonce and the proof. serverFinal accepts the matching signature
// and leaves failed() false.
TEST(SaslScram, TheExampleExchange) {
  ScramSha256 s("user", "pencil", kNonce);
  EXPECT_EQ(s.clientFirst(), "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
  EXPECT_EQ(s.clientFinal(kServerFirst),
            "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
            "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=");
  EXPECT_TRUE(s.serverFinal("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
  EXPECT_FALSE(s.failed()) << s.error();
}

// "=" becomes =3D and "," becomes =2C. The two-argument constructor draws its own nonce, which
// differs between instances.
TEST(SaslScram, NamesEscapeTheTwoSpecialCharactersAndNoncesAreFresh) {
  ScramSha256 a("a=b,c", "pw", kNonce);
  EXPECT_EQ(a.clientFirst(), "n,,n=a=3Db=2Cc,r=rOprNGfwEbeRWgbNEkqO");
  ScramSha256 x("u", "p"), y("u", "p");
  EXPECT_NE(x.clientFirst(), y.clientFirst());
  // "n,,n=u,r=" is 9 characters, so the generated nonce must be at least 24 characters long.
  EXPECT_GE(x.clientFirst().size(), std::string("n,,n=u,r=").size() + 24);
}

// Each malformed challenge makes clientFinal return an empty string and set an error. A correct
// signature sent afterwards is still refused. A nonce equal to ours with nothing added counts as
// not extending it, and the round limits are 4096 to 100000 inclusive.
TEST(SaslScram, AWrongChallengeEndsTheExchangeWithoutAProof) {
  struct Case {
    const char* serverFirst;
    const char* error;
  };
  const Case cases[] = {
      {"r=rOprNGfwEbeRWgbNEkqO,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "the server's nonce does not extend ours"},
      {"r=someoneElsesNonce123,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", "the server's nonce does not extend ours"},
      {"r=rOprNGfwEbeRWgbNEkqOxyz,i=4096", "the server's challenge is incomplete"},
      {"r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==", "the server's challenge is incomplete"},
      {"", "the server's challenge is incomplete"},
      {"r=rOprNGfwEbeRWgbNEkqOxyz,s=not*base64,i=4096", "the server's salt is not base64"},
      {"r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=12ab", "the server's round count is not a number"},
      {"r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=1",
       "the server asks for 1 rounds (we accept 4096 to 100000)"},
      {"r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=2000000000",
       "the server asks for 2000000000 rounds (we accept 4096 to 100000)"},
      {"m=ext,r=rOprNGfwEbeRWgbNEkqOxyz,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
       "the server asks for an extension we do not know"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverFirst);
    ScramSha256 s("user", "pencil", kNonce);
    s.clientFirst();
    EXPECT_EQ(s.clientFinal(c.serverFirst), "");
    EXPECT_EQ(s.error(), c.error);
    EXPECT_FALSE(s.serverFinal("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
  }
}

// A changed, truncated or empty signature is rejected, and an e= attribute is reported as the
// server's refusal.
TEST(SaslScram, AServerThatCannotProveItsKeyIsNotBelieved) {
  struct Case {
    const char* serverFinal;
    const char* error;
  };
  const Case cases[] = {
      {"v=AAAATRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=", "the server could not prove it knows the account's key"},
      {"v=6rriTRBi23WpRR", "the server could not prove it knows the account's key"},
      {"", "the server could not prove it knows the account's key"},
      {"e=invalid-proof", "the server refused: invalid-proof"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serverFinal);
    ScramSha256 s("user", "pencil", kNonce);
    s.clientFirst();
    ASSERT_FALSE(s.clientFinal(kServerFirst).empty());
    EXPECT_FALSE(s.serverFinal(c.serverFinal));
    EXPECT_EQ(s.error(), c.error);
  }
  // A final answer before the challenge proves nothing either.
  ScramSha256 early("user", "pencil", kNonce);
  early.clientFirst();
  EXPECT_FALSE(early.serverFinal("v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="));
}

// Round trips for lengths 0 to 4 and for raw bytes. Rejected inputs: a length that is not a
// multiple of 4, padding in the middle or at the start, characters outside the alphabet, and too
// much padding.
TEST(SaslScram, Base64BothWays) {
  // The explicit length 3 is needed because the literal begins with a NUL byte.
  for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
    SCOPED_TRACE(s);
    auto back = irc::base64Decode(irc::base64Encode(s));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
  }
  for (const char* bad : {"abc", "ab=c", "****", "a===", "=abc"}) EXPECT_FALSE(irc::base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace vesk::test
