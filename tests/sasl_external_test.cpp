// SASL EXTERNAL with a client certificate over TLS to a scripted server: the certificate reaches
// the server, EXTERNAL goes first where listed, the password mechanisms follow a refusal, nothing
// changes without a certificate, and files that do not load stop the dial.
#include <gtest/gtest.h>

#include <fstream>

#include "support/conn_harness.h"
#include "support/test_certs.h"

namespace vesk::test {
namespace {

// A single server certificate for localhost and 127.0.0.1. It is made on the first call and shared
// by every test; a function-local static is initialised once.
const KeyPair& serverCert() {
  static const KeyPair k = makeCertificate("localhost", "DNS:localhost,IP:127.0.0.1");
  return k;
}

// Replaces any earlier content. A file that cannot be opened is left unwritten, and no error is
// raised.
void writeFile(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// A TLS network with the client certificate in two files under `dir`.
config::Network certNet(const std::filesystem::path& dir, int port, bool password) {
  // A new client key pair on every call. Its name "vesk-client" is what the server later reads
  // from the handshake.
  const KeyPair client = makeCertificate("vesk-client", "");
  writeFile(dir / "client.pem", client.certPem);
  writeFile(dir / "client.key", client.keyPem);
  config::Network n;
  n.TLS = true;
  n.Port = port;
  n.CertFile = (dir / "client.pem").string();
  n.KeyFile = (dir / "client.key").string();
  // The password adds an account, so PLAIN is possible after EXTERNAL is refused.
  if (password) {
    n.SASLUser = "acct";
    n.SASLPass = "pencil";
  }
  return n;
}

// The files and the TLS server are declared before h, so both exist when the constructor builds
// the harness. The constructor dials, accepts and waits for the client's USER line, so each test
// starts right after registration began.
struct TlsSession {
  TempDir files;
  FakeIrcServer tls{&serverCert()};
  std::unique_ptr<ConnHarness> h;

  explicit TlsSession(bool password) {
    h = std::make_unique<ConnHarness>(certNet(files.path(), tls.port(), password), nullptr, harnessTimings(),
                                      dcc::DccTimings{}, serverCert().certPem);
    h->conn->Connect();
    // Throwing here ends the test at construction instead of letting it wait for lines that will
    // not come.
    if (!tls.accept()) throw std::runtime_error("no TLS client");
    tls.waitForPrefix("USER ");
  }
  // The harness is destroyed first, while the server and the certificate files still exist.
  ~TlsSession() { h.reset(); }
  bool saw(const std::string& line) {
    // Waits for an exact line, and reports only whether it came.
    return tls.waitFor([&](const std::string& l) { return l == line; }).has_value();
  }
};

// With a certificate and no password, EXTERNAL is chosen. Its answer to the empty challenge is
// itself "+", an empty response, and 903 then ends negotiation.
TEST(SaslExternal, TheCertificateLogsInWithAnEmptyAnswer) {
  TlsSession s(false);
  EXPECT_EQ(s.tls.peerCertificateName(), "vesk-client");
  s.tls.send(":s CAP * LS :sasl=EXTERNAL,PLAIN multi-prefix");
  EXPECT_TRUE(s.saw("CAP REQ :sasl multi-prefix"));
  s.tls.send(":s CAP * ACK :sasl multi-prefix");
  EXPECT_TRUE(s.saw("AUTHENTICATE EXTERNAL"));
  s.tls.send("AUTHENTICATE +");
  EXPECT_TRUE(s.saw("AUTHENTICATE +"));
  s.tls.send(":s 903 me :SASL authentication successful");
  EXPECT_TRUE(s.saw("CAP END"));
}

// With a password as well, a 904 for EXTERNAL moves on to PLAIN and tells the user why.
TEST(SaslExternal, ARefusalFallsBackToThePassword) {
  TlsSession s(true);
  s.tls.send(":s CAP * LS :sasl=EXTERNAL,PLAIN");
  s.tls.send(":s CAP * ACK :sasl");
  EXPECT_TRUE(s.saw("AUTHENTICATE EXTERNAL"));
  s.tls.send(":s 904 me :SASL authentication failed");
  EXPECT_TRUE(s.saw("AUTHENTICATE PLAIN"));
  EXPECT_TRUE(s.h->events->waitForLine("*", "SASL: EXTERNAL was refused (SASL authentication failed); trying PLAIN"));
}

// Without client certificate files, EXTERNAL alone leads straight to CAP END. Next to PLAIN, sasl
// is asked for and PLAIN is used.
TEST(SaslExternal, WithoutACertificateItIsNeverChosen) {
  struct Case {
    const char* caps;
    const char* want;  // the client's answer to the list, then to the ACK
    const char* then;
  };
  const Case cases[] = {
      {"sasl=EXTERNAL", "CAP END", nullptr},
      {"sasl=EXTERNAL,PLAIN", "CAP REQ :sasl", "AUTHENTICATE PLAIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caps);
    config::Network n;
    n.SASLUser = "acct";
    n.SASLPass = "pencil";
    ConnHarness h(n);
    h.connect();
    h.server.send(std::string(":s CAP * LS :") + c.caps);
    EXPECT_TRUE(h.server.waitFor([&](const std::string& l) { return l == c.want; }));
    // A null then means the client's first answer ends the case.
    if (!c.then) continue;
    h.server.send(":s CAP * ACK :sasl");
    EXPECT_TRUE(h.server.waitFor([&](const std::string& l) { return l == c.then; }));
  }
}

// Each case spoils one certificate setting. The dial must end with an error line that starts with
// the given prefix and carries the hint about the Servers dialog. The connection stays
// Disconnected even with AutoReconnect on, and the server never sees a connection.
TEST(SaslExternal, CertificateFilesThatDoNotLoadStopTheDial) {
  TempDir files;
  FakeIrcServer tls(&serverCert());
  struct Case {
    const char* name;
    std::function<void(config::Network&)> spoil;
    std::string start;  // of the error line
  };
  const auto dir = files.path();
  const Case cases[] = {
      {"missing certificate", [&](config::Network& n) { n.CertFile = (dir / "none.pem").string(); },
       "Unable to connect: client certificate " + (dir / "none.pem").string() + ": "},
      {"missing key", [&](config::Network& n) { n.KeyFile = (dir / "none.key").string(); },
       "Unable to connect: client certificate key " + (dir / "none.key").string() + ": "},
      {"key of another certificate",
       [&](config::Network& n) {
         // Both files load on their own, but the key belongs to a different certificate. For this
         // case the expected prefix ends at the path.
         writeFile(dir / "other.key", makeCertificate("x", "").keyPem);
         n.KeyFile = (dir / "other.key").string();
       },
       "Unable to connect: client certificate key " + (dir / "other.key").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config::Network n = certNet(dir, tls.port(), false);
    c.spoil(n);
    ConnHarness h(n, [](config::Settings& s) { s.AutoReconnect = true; });
    h.conn->Connect();
    const auto line = h.events->waitFor([&](const nlohmann::json& e) {
      // Defaults make events without a line or text compare as an empty string, which never starts
      // with the prefix.
      return e.value("line", nlohmann::json::object()).value("text", "").rfind(c.start, 0) == 0;
    });
    ASSERT_TRUE(line);
    EXPECT_NE(line->dump().find("Check the certificate files in the Servers dialog."), std::string::npos);
    // The barrier lets the connection finish handling events before its state is read.
    ASSERT_TRUE(h.events->barrier());
    EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.State; }), ConnState::Disconnected);
    // A zero timeout accepts only a connection that is already waiting.
    EXPECT_FALSE(tls.accept(std::chrono::milliseconds(0))) << "no dial without the certificate";
  }
}

}  // namespace
}  // namespace vesk::test
