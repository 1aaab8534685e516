// Connection lifecycle over a real loopback socket against the scripted server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include "irc/transport.h"
#include "support/conn_harness.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

// A loopback port nobody listens on: bound once to learn it, then released.
int unusedPort() {
  // The address is zero-filled, so its port is 0 and the kernel picks a free one at bind.
  // getsockname then reads that port back in network byte order, which is why ntohs is needed.
  // After close, a connect to it is refused.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The expected bursts show the fallbacks: with the password, username and real name all empty,
// USER reads "vesk 0 * :Vesk User" and no PASS is sent. A password puts PASS ahead of CAP LS.
TEST(ConnLifecycle, OpeningBurst) {
  struct Case {
    std::string password, user, real;
    std::vector<std::string> burst;
  };
  const Case cases[] = {
      {"", "", "", {"CAP LS 302", "NICK me", "USER vesk 0 * :Vesk User"}},
      {"sekrit", "ident", "Real Name", {"PASS sekrit", "CAP LS 302", "NICK me", "USER ident 0 * :Real Name"}},
  };
  for (const auto& c : cases) {
    config::Network net;
    net.Password = c.password;
    net.Username = c.user;
    net.Realname = c.real;
    // Clearing the settings' names means the USER line can only come from the network's values or
    // from the built-in fallbacks.
    ConnHarness h(net, [](config::Settings& s) {
      s.Username = "";
      s.Realname = "";
    });
    EXPECT_EQ(h.connect(), c.burst);
    EXPECT_TRUE(h.events->waitForLine("*", "Connected. Logging in..."));
  }
}

TEST(ConnLifecycle, ConnectAnnouncesAndIgnoresSecondConnect) {
  ConnHarness h;
  h.connect();
  // The connection's own events come from the network thread: count only once they are in.
  ASSERT_TRUE(h.events->waitForLine("*", "Connected. Logging in..."));
  // The count is taken after the barrier, so the comparison with the later count covers only what
  // the second Connect adds.
  ASSERT_TRUE(h.events->barrier());
  auto texts = h.texts("*");
  ASSERT_GE(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Connecting to 127.0.0.1 (" + std::to_string(h.server.port()) + ")...");
  const size_t before = h.events->all().size();
  h.conn->Connect();  // already connecting: nothing
  ASSERT_TRUE(h.events->barrier());
  EXPECT_EQ(h.events->all().size(), before);
  EXPECT_EQ(h.texts("*").size(), texts.size());
}

TEST(ConnLifecycle, PingPongAndLag) {
  ConnHarness h;
  h.registerAs("me");
  std::string token;  // sent at once after the welcome
  for (const auto& l : h.server.received())
    if (l.rfind("PING :Vesk-", 0) == 0) token = l.substr(6);
  ASSERT_FALSE(token.empty());
  h.feed({":irc.test PONG irc.test :" + token});
  EXPECT_GE(h.onNet([](irc::Conn& c) { return c.Lag; }), 1);
  // Tokens that are not ours change nothing.
  h.onNet([](irc::Conn& c) { c.Lag = 0; return 0; });
  // The three tokens have a non-numeric suffix, a foreign prefix and an empty suffix; none of them
  // may touch Lag.
  h.feed({":irc.test PONG irc.test :Vesk-abc", ":irc.test PONG irc.test :other-1", ":irc.test PONG irc.test :Vesk-"});
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.Lag; }), 0);
  // A token from the future still gives a lag of at least 1.
  h.feed({":irc.test PONG irc.test :Vesk-99999999999999"});
  // The expectation is exactly 1, so a negative difference is raised to 1 rather than reported.
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.Lag; }), 1);
}

TEST(ConnLifecycle, ServerCloseReportsAndDisconnectDoesNot) {
  {
    ConnHarness h;
    h.registerAs("me");
    h.server.closeClient();
    // The script event for a registered connection that ended, then the line.
    EXPECT_TRUE(h.events->waitFor([](const nlohmann::json& e) { return e["t"] == "sev" && e["ev"] == "disconnect"; }));
    EXPECT_TRUE(h.events->waitForLine("*", "Connection closed"));
    EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.State; }), ConnState::Disconnected);
  }
  {
    ConnHarness h;
    h.registerAs("me");
    h.conn->Disconnect("see you");
    EXPECT_TRUE(h.server.waitFor([](const std::string& l) { return l == "QUIT :see you"; }));
    EXPECT_TRUE(h.server.clientClosed(3s));
    // Gives the trailing status lines time to arrive before the last one is read.
    std::this_thread::sleep_for(200ms);
    auto texts = h.texts("*");
    EXPECT_EQ(texts.back(), "Disconnected");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Connection closed"), 0);
  }
}

TEST(ConnLifecycle, DisconnectUsesTheQuitMessageOfTheSettings) {
  ConnHarness h(config::Network{}, [](config::Settings& s) { s.QuitMsg = "gone fishing"; });
  h.registerAs("me");
  // With an empty reason, the QUIT text is taken from the settings' QuitMsg.
  h.conn->Disconnect("");
  EXPECT_TRUE(h.server.waitFor([](const std::string& l) { return l == "QUIT :gone fishing"; }));
}

TEST(ConnLifecycle, ChannelsBecomeNotJoinedOnDisconnect) {
  ConnHarness h;
  h.registerAs("me");
  h.onNet([](irc::Conn& c) {
    auto& w = c.getWin("#a", WinType::Channel, false);
    w.Joined = true;
    w.users["me"] = User{"me", "@", ""};
    return 0;
  });
  h.server.closeClient();
  // The "Disconnected" line reaching the channel window shows that the teardown has run for #a.
  ASSERT_TRUE(h.events->waitForLine("#a", "Disconnected"));
  h.onNet([](irc::Conn& c) {
    EXPECT_FALSE(c.findWin("#a")->Joined);
    EXPECT_TRUE(c.findWin("#a")->users.empty());
    return 0;
  });
}

TEST(ConnLifecycle, RetriesStopOnlyWhenRetryingCannotHelp) {
  namespace err = boost::asio::error;
  struct Case {
    const char* what;
    boost::system::error_code resolve;
    long verify;
    bool retry;
  };
  // A clean error code with X509_V_OK stands for transient socket failures. A host that does not
  // exist, or any certificate verification failure, makes a retry pointless.
  const Case cases[] = {
      {"refused, timed out, reset", {}, X509_V_OK, true},
      {"no such host", err::host_not_found, X509_V_OK, false},
      {"lookup failed for now", err::host_not_found_try_again, X509_V_OK, true},
      {"self-signed certificate", {}, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, false},
      {"expired certificate", {}, X509_V_ERR_CERT_HAS_EXPIRED, false},
      {"certificate for another name", {}, X509_V_ERR_HOSTNAME_MISMATCH, false},
  };
  for (const auto& tc : cases) EXPECT_EQ(irc::dialRetryHelps(tc.resolve, tc.verify), tc.retry) << tc.what;
}

TEST(ConnLifecycle, ReconnectDelaysGrow) {
  // Nothing listens on the port, so every attempt fails at once.
  config::Network net;
  net.Port = unusedPort();
  ConnHarness h(net, [](config::Settings& s) { s.AutoReconnect = true; });
  // Resetting the counter makes the first failure report attempt 1.
  h.onNet([](irc::Conn& c) { c.attempts = 0; return 0; });
  h.conn->Connect();
  ASSERT_TRUE(h.events->waitForLine("*", "Reconnecting in 5 seconds (attempt 1)... type /disconnect to cancel"));
  auto unable = h.texts("*");
  // Index 0 holds the "Connecting to ..." line, so the failure reason is the second line.
  EXPECT_EQ(unable[1].rfind("Unable to connect: ", 0), 0u) << unable[1];
  // The next delays, without waiting for them: each failure schedules a longer one.
  h.onNet([](irc::Conn& c) {
    c.scheduleReconnect(c.gen + 100);
    c.scheduleReconnect(c.gen + 100);
    c.scheduleReconnect(c.gen + 100);
    return 0;
  });
  auto texts = h.texts("*");
  std::vector<std::string> tail(texts.end() - 3, texts.end());
  // The delay grows by 5 seconds per attempt: attempts 2, 3 and 4 give 10, 15 and 20 seconds.
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Reconnecting in 10 seconds (attempt 2)... type /disconnect to cancel",
                      "Reconnecting in 15 seconds (attempt 3)... type /disconnect to cancel",
                      "Reconnecting in 20 seconds (attempt 4)... type /disconnect to cancel"}));
  h.onNet([](irc::Conn& c) {
    c.attempts = 20;
    c.scheduleReconnect(c.gen + 100);
    return 0;
  });
  // Attempt 21 would give 5 × 21 = 105 seconds, but the line shows 60, so the delay is capped
  // there.
  EXPECT_EQ(h.texts("*").back(), "Reconnecting in 60 seconds (attempt 21)... type /disconnect to cancel");
  // After Disconnect nothing reconnects.
  h.conn->Disconnect("");
  h.onNet([](irc::Conn& c) {
    const size_t n = c.status().lines.size();
    // After Disconnect, a call with the current generation adds no status line.
    c.scheduleReconnect(c.gen);
    EXPECT_EQ(c.status().lines.size(), n);
    return 0;
  });
}

TEST(ConnLifecycle, DialFinishingAfterDisconnectIsClosedSilently) {
  ConnHarness h;
  h.conn->Connect();
  h.conn->Disconnect("");
  // The dial may still complete: the server sees the socket but no burst, and no line appears.
  if (h.server.accept(2s)) {
    EXPECT_FALSE(h.server.readLine(500ms));
  }
  std::this_thread::sleep_for(200ms);
  auto texts = h.texts("*");
  EXPECT_EQ(texts.back(), "Disconnected");
  for (const auto& t : texts) EXPECT_EQ(t.find("Connected. Logging in"), std::string::npos);
}

TEST(ConnLifecycle, OverlongLineEndsTheConnection) {
  ConnHarness h;
  h.registerAs("me");
  // 2 << 20 is 2,097,152 bytes of payload. The longer timeout gives the server time to push it all
  // before the error line appears.
  h.server.sendRaw(":irc.test NOTICE me :" + std::string(2 << 20, 'x'));
  ASSERT_TRUE(h.events->waitFor(
      [](const nlohmann::json& e) {
        return e["t"] == "line" && e["line"]["text"].get<std::string>().rfind("Connection lost: line longer than", 0) == 0;
      },
      10s));
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.State; }), ConnState::Disconnected);
}

TEST(ConnLifecycle, Latin1BytesAreRebuilt) {
  ConnHarness h;
  h.registerAs("me");
  // \xe9 is é in Latin-1 and is not valid UTF-8 on its own. The expected text has the UTF-8
  // encoding C3 A9.
  h.feed({std::string(":irc.test FOO caf\xe9 x")});
  EXPECT_EQ(h.texts("*").back(), "FOO caf\xc3\xa9 x");
}

TEST(ConnLifecycle, WriterStripsLineBreaks) {
  ConnHarness h;
  h.registerAs("me");
  h.onNet([](irc::Conn& c) { return c.send("PRIVMSG #a :one\r\nQUIT :two"); });
  // CR and LF are removed rather than treated as line ends, so the embedded QUIT reaches the
  // server only as text inside the PRIVMSG.
  EXPECT_TRUE(h.server.waitFor([](const std::string& l) { return l == "PRIVMSG #a :oneQUIT :two"; }));
}

TEST(ConnLifecycle, NeedConnRefusesWhenNotRegistered) {
  ConnHarness h;
  // Before registration, needConn returns false and prints a hint to the status window. After the
  // welcome, it returns true.
  EXPECT_FALSE(h.onNet([](irc::Conn& c) { return c.needConn(); }));
  EXPECT_EQ(h.texts("*").back(), "Not connected to server. Use File > Connect or /server <host>");
  h.registerAs("me");
  EXPECT_TRUE(h.onNet([](irc::Conn& c) { return c.needConn(); }));
}

}  // namespace
}  // namespace vesk::test
