// One connection of the real process to a real InspIRCd: registration, auto-join and keep-alive
// over plain TCP, TLS with and without certificate checks, and QUIT on disconnect.
#include <gtest/gtest.h>

#include "integration/support/inspircd.h"
#include "integration/support/line_client.h"
#include "integration/support/vesk_process.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kHint =
    " (tick \"Accept invalid certificates\" in the server settings if you trust this server)";

class IrcSession : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = InspIRCd::start();
    vesk_ = std::make_unique<VeskProcess>(dir_.path() / "data");
  }
  // Every run ends the way the page ends it, and the process must go.
  void TearDown() override { EXPECT_EQ(vesk_->exit(), 0) << vesk_->transcript(); }

  json net(int port, bool tls, bool insecure) const {
    return {{"host", "127.0.0.1"}, {"port", port},       {"tls", tls},      {"insecure", insecure},
            {"nick", "vtest"},     {"username", "vesk"}, {"autoJoin", "#t"}};
  }

  static json connState(const std::string& cid, const std::string& state) {
    return {{"t", "conn"}, {"conn", {{"id", cid}, {"state", state}}}};
  }
  static json line(const std::string& cid, const std::string& key, const json& fields) {
    return {{"t", "line"}, {"cid", cid}, {"key", key}, {"line", fields}};
  }

  // Waits for `pattern` from position `from`; the failure names what was awaited and what came.
  json expectEvent(const json& pattern, std::size_t from = 0,
                   std::chrono::milliseconds timeout = 10s) {
    auto ev = vesk_->waitFor(pattern, from, timeout);
    EXPECT_TRUE(ev) << "no event matching " << pattern.dump() << "\n" << vesk_->transcript(from);
    return ev.value_or(json());
  }

  TempDir dir_;
  std::unique_ptr<InspIRCd> server_;
  std::unique_ptr<VeskProcess> vesk_;
};

TEST_F(IrcSession, PlainConnectionRegistersJoinsAndMeasuresLag) {
  const int port = server_->plainPort();
  // The keep-alive timer starts after the dial, so its first round is 30 s or more from here.
  const auto connectedAt = std::chrono::steady_clock::now();
  const std::string cid = vesk_->connect(net(port, false, false));
  EXPECT_EQ(cid, "c1");

  expectEvent(line(
      cid, "*",
      {{"kind", "info"}, {"text", "Connecting to 127.0.0.1 (" + std::to_string(port) + ")..."}}));
  expectEvent(line(cid, "*", {{"kind", "info"}, {"text", "Connected. Logging in..."}}));
  json conn = expectEvent(connState(cid, "connected"));
  ASSERT_FALSE(conn.is_null());
  EXPECT_EQ(conn["conn"]["nick"], "vtest");
  EXPECT_EQ(conn["conn"]["tls"], false);
  EXPECT_EQ(conn["conn"]["port"], port);
  expectEvent({{"t", "sev"}, {"cid", cid}, {"ev", "connect"}, {"self", true}, {"me", "vtest"}});

  // The auto-join list is joined once registered; the new channel window comes to the front.
  expectEvent({{"t", "win"}, {"cid", cid}, {"win", {{"key", "#t"}}}, {"focus", true}});
  expectEvent({{"t", "win"},
               {"cid", cid},
               {"win", {{"key", "#t"}, {"name", "#t"}, {"type", "channel"}, {"joined", true}}}});
  // The first to join a channel runs it; NAMES brings the user@host along.
  expectEvent({{"t", "users"},
               {"cid", cid},
               {"key", "#t"},
               {"users", json::array({json::array({"vtest", "@", "vesk@127.0.0.1"})})}});
  expectEvent(
      line(cid, "#t",
           {{"kind", "join"}, {"nick", "vtest"}, {"text", "Now talking in #t"}, {"self", true}}));
  expectEvent({{"t", "sev"},
               {"cid", cid},
               {"ev", "join"},
               {"nick", "vtest"},
               {"target", "#t"},
               {"self", true}});

  // A keep-alive PING goes out right after the welcome; its PONG gives the first lag.
  auto lagged = [&](const json& ev) {
    return matches(ev, connState(cid, "connected")) && ev["conn"].value("lag", 0) > 0;
  };
  auto first = vesk_->waitFor(lagged, 0, 10s);
  ASSERT_TRUE(first) << "no lag after registration\n" << vesk_->transcript();

  // The next measurement comes from the 30-second round, so only an update seen that late counts;
  // the connection stays up meanwhile.
  const auto deadline = connectedAt + 45s;
  std::size_t from = vesk_->mark();
  std::optional<json> round;
  while (!round && std::chrono::steady_clock::now() < deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto ev = vesk_->waitFor(lagged, from, left);
    if (!ev) break;
    if (std::chrono::steady_clock::now() - connectedAt >= 29s) round = ev;
    from = vesk_->mark();
  }
  ASSERT_TRUE(round) << "no keep-alive round within 45 s of connecting\n"
                     << vesk_->transcript(from);
  EXPECT_FALSE(vesk_->waitFor(line(cid, "*", {{"kind", "error"}}), 0, 0ms)) << vesk_->transcript();
}

TEST_F(IrcSession, TlsWithVerificationRefusesTheSelfSignedCertificate) {
  const int port = server_->tlsPort();
  const std::string cid = vesk_->connect(net(port, true, false));

  expectEvent(
      line(cid, "*",
           {{"kind", "info"},
            {"text", "Connecting to 127.0.0.1 (" + std::to_string(port) + ") using SSL/TLS..."}}));
  auto err = vesk_->waitFor(line(cid, "*", {{"kind", "error"}}));
  ASSERT_TRUE(err) << vesk_->transcript();
  const std::string text = (*err)["line"]["text"];
  EXPECT_EQ(text.rfind("Unable to connect: ", 0), 0u) << text;
  EXPECT_NE(text.find("certificate"), std::string::npos) << text;
  ASSERT_GE(text.size(), kHint.size());
  EXPECT_EQ(text.substr(text.size() - kHint.size()), kHint) << text;
  expectEvent(connState(cid, "disconnected"));
  // Retrying cannot make the certificate verify: the retries stop and the line says what will.
  expectEvent(line(cid, "*",
                   {{"kind", "error"},
                    {"text", "Automatic reconnection stopped: the server's certificate could not be verified. If "
                             "you trust this server, tick \"Accept invalid certificates\" for it in the Servers "
                             "dialog, then connect again."}}));
  EXPECT_FALSE(vesk_->waitFor(
      line(cid, "*", {{"text", "Reconnecting in 5 seconds (attempt 1)... type /disconnect to cancel"}}), 0, 0ms))
      << vesk_->transcript();
  EXPECT_FALSE(vesk_->waitFor(connState(cid, "connected"), 0, 0ms));
}

TEST_F(IrcSession, TlsAcceptingInvalidCertificatesRegisters) {
  const std::string cid = vesk_->connect(net(server_->tlsPort(), true, true));
  json conn = expectEvent(connState(cid, "connected"));
  ASSERT_FALSE(conn.is_null());
  EXPECT_EQ(conn["conn"]["tls"], true);
  EXPECT_EQ(conn["conn"]["nick"], "vtest");
  expectEvent(line(cid, "*", {{"kind", "info"}, {"text", "Connected. Logging in..."}}));
  EXPECT_FALSE(vesk_->waitFor(line(cid, "*", {{"kind", "error"}}), 0, 0ms)) << vesk_->transcript();
}

TEST_F(IrcSession, DisconnectSendsQuitWithTheReasonOrTheSavedQuitMessage) {
  struct Case {
    const char* reason;
    std::string quit;  // the QUIT reason the other channel member sees
    int chatter;       // channel messages still arriving while the user disconnects
  };
  const Case cases[] = {
      {"see you later", "see you later", 0},
      {"", "Vesk - Fernwick Internet Relay Chat", 0},
      {"busy here", "busy here", 500},
  };
  auto watcher = LineClient::connect(server_->plainPort());
  ASSERT_TRUE(watcher->registerAs("watcher")) << clientTranscript(*watcher);
  watcher->send("JOIN #t");
  ASSERT_TRUE(
      watcher->waitFor([](const std::string& l) { return LineClient::command(l) == "366"; }, 10s));

  std::vector<std::string> cids;
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string("reason \"") + tc.reason + "\"");
    const std::string cid = vesk_->connect(net(server_->plainPort(), false, false));
    cids.push_back(cid);
    auto joined = watcher->waitFor(
        [](const std::string& l) {
          return LineClient::command(l) == "JOIN" && l.rfind(":vtest!", 0) == 0;
        },
        10s);
    ASSERT_TRUE(joined) << clientTranscript(*watcher);

    for (int i = 0; i < tc.chatter; ++i) watcher->send("PRIVMSG #t :chatter " + std::to_string(i));
    const std::size_t from = vesk_->mark();
    EXPECT_EQ(vesk_->post("disconnect", {{"cid", cid}, {"reason", tc.reason}}),
              json({{"ok", true}}));
    auto quit = watcher->waitFor(
        [](const std::string& l) {
          return LineClient::command(l) == "QUIT" && l.rfind(":vtest!", 0) == 0;
        },
        10s);
    ASSERT_TRUE(quit) << clientTranscript(*watcher);
    EXPECT_EQ(LineClient::params(*quit).back(), tc.quit) << *quit;

    expectEvent(line(cid, "*", {{"kind", "info"}, {"text", "Disconnected"}}), from);
    json conn = expectEvent(connState(cid, "disconnected"), from);
    EXPECT_EQ(conn["conn"]["lag"], 0);
    expectEvent({{"t", "sev"}, {"cid", cid}, {"ev", "disconnect"}, {"self", true}}, from);
  }
  // The server closing the socket after our QUIT is no lost connection and brings no retry.
  for (const auto& cid : cids) {
    for (const char* text : {"Connection closed", "Reconnecting in"}) {
      auto stray = vesk_->waitFor(
          [&](const json& ev) {
            return matches(ev, line(cid, "*", json::object())) &&
                   ev["line"].value("text", "").find(text) != std::string::npos;
          },
          0, 0ms);
      EXPECT_FALSE(stray) << stray->dump();
    }
  }
}

}  // namespace
}  // namespace vesk::test
