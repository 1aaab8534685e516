// The real InspIRCd the integration tests run against: it starts, serves plain and TLS clients,
// offers the capabilities the client relies on, and goes away cleanly.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "integration/support/inspircd.h"
#include "integration/support/line_client.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

// Each received line is indented by two spaces so a failure message shows the whole conversation
// as one block.
std::string transcript(const LineClient& c) {
  std::ostringstream s;
  for (const auto& l : c.received()) s << "  " << l << "\n";
  return s.str();
}

// A minimal blocking TLS client, verifying the server the way the client under test does.
class TlsClient {
 public:
  // `trustFile` empty: trust nothing. `host` is a DNS name or an IP address to check.
  TlsClient(int port, const std::string& trustFile, const std::string& host) {
    // SSL_VERIFY_PEER with no callback makes any verification error abort SSL_connect; with an
    // empty `trustFile` no trust anchor is loaded, so even a valid server certificate fails.
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    if (!trustFile.empty()) SSL_CTX_load_verify_locations(ctx_, trustFile.c_str(), nullptr);
    ssl_ = SSL_new(ctx_);
    in_addr ip{};
    if (inet_pton(AF_INET, host.c_str(), &ip) == 1) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl_, host.c_str());
      SSL_set1_host(ssl_, host.c_str());
    }
    // Both timeouts make a stalled SSL_read or SSL_write fail after 10 seconds, so waitForCommand
    // returns none instead of blocking forever.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{10, 0};  // no read may hang the test
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // A refused connection is recorded rather than thrown; handshake() then reports false without
    // touching OpenSSL.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    SSL_set_fd(ssl_, fd_);
  }
  ~TlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    ::close(fd_);
  }

  // False both when the TCP connect failed and when SSL_connect fails, including a failed
  // certificate check.
  bool handshake() { return connected_ && SSL_connect(ssl_) == 1; }
  // Read after handshake() to tell which verification error, if any, stopped it.
  long verifyResult() const { return SSL_get_verify_result(ssl_); }

  void send(const std::string& line) {
    // IRC lines end in CRLF; the write's result is ignored, so a failed send shows up only as a
    // missing reply later.
    const std::string wire = line + "\r\n";
    SSL_write(ssl_, wire.data(), static_cast<int>(wire.size()));
  }
  // The first line whose command is `cmd`, or none when the connection ends or stalls.
  std::optional<std::string> waitForCommand(const std::string& cmd) {
    // Complete lines already held in buf_ are checked before anything new is read, and a partial
    // line stays in buf_ until the rest arrives.
    for (;;) {
      while (auto line = LineClient::takeLine(buf_))
        if (LineClient::command(*line) == cmd) return line;
      char chunk[4096];
      int n = SSL_read(ssl_, chunk, sizeof chunk);
      // Zero or less means closed, failed or timed out; all three end the wait with none.
      if (n <= 0) return std::nullopt;
      buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool connected_ = false;
  // Bytes read but not yet split into lines, kept across calls to waitForCommand.
  std::string buf_;
};

// The server is started once per suite, so every test here shares it and uses its own nicks and
// channels.
class InspIRCdHarness : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = InspIRCd::start(); }
  static void TearDownTestSuite() { server_.reset(); }

  // EXPECT rather than ASSERT: the client is returned even if registration failed, and the
  // caller's next wait fails with the transcript.
  static std::unique_ptr<LineClient> registered(const std::string& nick) {
    auto c = LineClient::connect(server_->plainPort());
    EXPECT_TRUE(c->registerAs(nick)) << "registering " << nick << ":\n" << transcript(*c);
    return c;
  }

  // Negotiates `caps` with CAP LS 302 / REQ / END, then registers.
  static std::unique_ptr<LineClient> registeredWithCaps(const std::string& nick, const std::string& caps) {
    auto c = LineClient::connect(server_->plainPort());
    // REQ follows LS without waiting for the list; registration is held until CAP END, which is
    // why END goes out before registerAs.
    c->send("CAP LS 302");
    c->send("CAP REQ :" + caps);
    auto ack = c->waitFor(
        [](const std::string& l) {
          auto p = LineClient::params(l);
          // p[0] is the target nick and p[1] the subcommand; NAK is accepted here too so a refusal
          // fails at once instead of waiting out kWait.
          return LineClient::command(l) == "CAP" && p.size() >= 2 && (p[1] == "ACK" || p[1] == "NAK");
        },
        kWait);
    // When `ack` is empty the && stops before indexing it.
    EXPECT_TRUE(ack && LineClient::params(*ack)[1] == "ACK") << "CAP REQ " << caps << ":\n" << transcript(*c);
    c->send("CAP END");
    EXPECT_TRUE(c->registerAs(nick)) << "registering " << nick << ":\n" << transcript(*c);
    return c;
  }

  static std::unique_ptr<InspIRCd> server_;
};

// Out-of-class definition of the static member, null until SetUpTestSuite runs.
std::unique_ptr<InspIRCd> InspIRCdHarness::server_;

TEST_F(InspIRCdHarness, SecondUserSeesTheFirstJoin) {
  auto alice = registered("alice");
  auto bob = registered("bob");
  alice->send("JOIN #t");
  // Waiting for end-of-NAMES makes sure alice is in #t before bob joins.
  ASSERT_TRUE(alice->waitFor(isCmd("366"), kWait)) << transcript(*alice);
  bob->send("JOIN #t");
  auto join = alice->waitFor(isCmd("JOIN"), kWait);
  ASSERT_TRUE(join) << transcript(*alice);
  // rfind with position 0 is a prefix test: the JOIN must come from bob.
  EXPECT_EQ(join->rfind(":bob!", 0), 0u) << *join;
  EXPECT_EQ(LineClient::params(*join).at(0), "#t");
  // The two can talk through the channel.
  bob->send("PRIVMSG #t :hello from bob");
  auto msg = alice->waitFor(isCmd("PRIVMSG"), kWait);
  ASSERT_TRUE(msg) << transcript(*alice);
  EXPECT_EQ(LineClient::params(*msg), (std::vector<std::string>{"#t", "hello from bob"}));
}

TEST_F(InspIRCdHarness, CapLs302OffersTheCapabilitiesTheClientUses) {
  auto c = LineClient::connect(server_->plainPort());
  c->send("CAP LS 302");
  // A 302 listing may span several lines: "CAP * LS * :..." until one without the "*".
  std::set<std::string> offered;
  for (;;) {
    // A continuation line has four params (nick, LS, "*", list), the last one three, which ends
    // the loop.
    auto line = c->waitFor(isCmd("CAP"), kWait);
    ASSERT_TRUE(line) << transcript(*c);
    auto p = LineClient::params(*line);
    ASSERT_GE(p.size(), 3u) << *line;
    ASSERT_EQ(p[1], "LS") << *line;
    std::istringstream caps(p.back());
    // Values are dropped: "name=value" is recorded as "name".
    for (std::string cap; caps >> cap;) offered.insert(cap.substr(0, cap.find('=')));
    if (p.size() == 3) break;
  }
  for (const char* cap : {"multi-prefix", "userhost-in-names", "chghost", "message-tags", "cap-notify",
                          "away-notify", "extended-join", "account-notify", "server-time", "echo-message"}) {
    EXPECT_TRUE(offered.count(cap)) << cap << " missing from:\n" << transcript(*c);
  }
}

TEST_F(InspIRCdHarness, NegotiatedCapabilitiesShapeNamesTagsAndHostChanges) {
  const std::string caps = "multi-prefix userhost-in-names message-tags chghost";
  auto watcher = registeredWithCaps("watcher", caps);
  auto other = registeredWithCaps("other", caps);

  // 005 is ISUPPORT; the token " MONITOR=" must appear in one of its lines.
  auto isupport = watcher->waitFor(
      [](const std::string& l) {
        return LineClient::command(l) == "005" && l.find(" MONITOR=") != std::string::npos;
      },
      kWait);
  EXPECT_TRUE(isupport) << "no MONITOR in ISUPPORT:\n" << transcript(*watcher);

  watcher->send("JOIN #caps");
  auto names = watcher->waitFor(isCmd("353"), kWait);
  ASSERT_TRUE(names) << transcript(*watcher);
  // With multi-prefix and userhost-in-names the sole member appears with its op prefix and full
  // nick!user@host.
  EXPECT_EQ(LineClient::params(*names).back(), "@watcher!watcher@127.0.0.1");

  other->send("JOIN #caps");
  ASSERT_TRUE(watcher->waitFor(isCmd("JOIN"), kWait)) << transcript(*watcher);

  // Client-only tags travel between clients: the typing notice rides on TAGMSG.
  other->send("@+typing=active TAGMSG #caps");
  auto tagmsg = watcher->waitFor(isCmd("TAGMSG"), kWait);
  ASSERT_TRUE(tagmsg) << transcript(*watcher);
  EXPECT_NE(tagmsg->find("+typing=active"), std::string::npos) << *tagmsg;

  // The built-in operator may change hosts; channel peers with chghost see it.
  other->send("OPER " + server_->operName() + " " + server_->operPassword());
  // 381 confirms operator status, which CHGHOST needs.
  ASSERT_TRUE(other->waitFor(isCmd("381"), kWait)) << transcript(*other);
  other->send("CHGHOST other changed.test.local");
  auto chghost = watcher->waitFor(isCmd("CHGHOST"), kWait);
  ASSERT_TRUE(chghost) << transcript(*watcher);
  EXPECT_EQ(chghost->rfind(":other!", 0), 0u) << *chghost;
  // CHGHOST carries the new user name and host, sent to peers that negotiated chghost.
  EXPECT_EQ(LineClient::params(*chghost), (std::vector<std::string>{"other", "changed.test.local"}));
}

// One TLS scenario: the name to verify, whether the generated certificate is trusted, and the
// verify result expected.
struct TlsCase {
  const char* name;
  const char* host;
  bool trustCert;
  long verify;
};

TEST_F(InspIRCdHarness, TlsListenerPresentsTheGeneratedCertificate) {
  const TlsCase cases[] = {
      {"DNS name", "localhost", true, X509_V_OK},
      {"IP address", "127.0.0.1", true, X509_V_OK},
      {"another name", "irc.example.org", true, X509_V_ERR_HOSTNAME_MISMATCH},
      {"untrusted certificate", "localhost", false, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TlsClient c(server_->tlsPort(), tc.trustCert ? server_->certPath() : "", tc.host);
    const bool ok = c.handshake();
    EXPECT_EQ(c.verifyResult(), tc.verify) << X509_verify_cert_error_string(c.verifyResult());
    EXPECT_EQ(ok, tc.verify == X509_V_OK);
    // Failed handshakes stop after the verify check; only accepted ones register.
    if (!ok) continue;
    // The case's index keeps nicks distinct on the shared server: tls0, tls1.
    c.send("NICK tls" + std::to_string(&tc - cases));
    c.send("USER tls 0 * :TLS user");
    auto welcome = c.waitForCommand("001");
    ASSERT_TRUE(welcome);
    // The welcome must come from the harness's own server name.
    EXPECT_EQ(welcome->rfind(":" + server_->serverName() + " 001 ", 0), 0u) << *welcome;
  }
}

TEST(InspIRCdLifecycle, ServersRunSideBySideAndLeaveNothingBehind) {
  auto first = InspIRCd::start();
  auto second = InspIRCd::start();
  // Two servers at once must not share a port, so all four ports land in the set.
  const std::set<int> ports = {first->plainPort(), first->tlsPort(), second->plainPort(), second->tlsPort()};
  EXPECT_EQ(ports.size(), 4u);

  // Directory, pid and port are copied before reset destroys `first`.
  const auto dir = first->dir();
  const pid_t pid = first->pid();
  const int port = first->plainPort();
  first.reset();
  EXPECT_FALSE(std::filesystem::exists(dir));
  // Signal 0 only probes: ESRCH means the process no longer exists at all.
  EXPECT_TRUE(::kill(pid, 0) != 0 && errno == ESRCH) << "server process " << pid << " still exists";
  // Nothing listens on the old port any more, so connect throws.
  EXPECT_THROW(LineClient::connect(port), std::runtime_error);

  // Stopping one server must leave the other serving.
  auto c = LineClient::connect(second->plainPort());
  EXPECT_TRUE(c->registerAs("survivor")) << transcript(*c);
}

TEST(InspIRCdLifecycle, StartFailuresSayWhatWentWrong) {
  struct Case {
    const char* binary;
    const char* message;
  };
  const Case cases[] = {
      {"/nonexistent/inspircd", "is not installed"},
      {"/bin/false", "exited with status 1 while starting"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.binary);
    ::setenv("VESK_INSPIRCD", tc.binary, 1);
    try {
      InspIRCd::start();
      // Reached only when start() did not throw, which is itself the failure.
      ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(tc.message), std::string::npos) << e.what();
    }
    ::unsetenv("VESK_INSPIRCD");
  }
}

}  // namespace
}  // namespace vesk::test
