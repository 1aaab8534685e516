// STS against scripted servers on loopback, one plain and one TLS: a plain link told to upgrade,
// a policy kept from a verified TLS link, used by later dials, removed by duration=0, ignored once
// expired, and never given up for a plain connection when TLS fails.
#include <gtest/gtest.h>

#include <chrono>

#include "config/store.h"
#include "support/conn_harness.h"
#include "support/test_certs.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const KeyPair& trusted() {
  static const KeyPair k = makeCertificate("localhost", "DNS:localhost,IP:127.0.0.1");
  return k;
}

// Every save posted so far has run: the job thread is first in, first out.
void saved(ConnHarness& h) {
  h.events->clear();
  h.app->changeSettings([](config::Settings&) {}, false);
  ASSERT_TRUE(h.events->waitForType("config"));
}

// Reads the opening burst from a TLS server the client just reached.
void burst(FakeIrcServer& s) { ASSERT_TRUE(s.waitForPrefix("USER ")); }

std::string connecting(int port, bool tls) {
  return "Connecting to 127.0.0.1 (" + std::to_string(port) + ")" + (tls ? " using SSL/TLS" : "") + "...";
}

TEST(Sts, PlainUpgradesAndKeepsNothingThenTlsKeepsThePolicyForLaterDials) {
  FakeIrcServer tls(&trusted());
  ConnHarness h({}, nullptr, harnessTimings(), {}, trusted().certPem);
  const config::Network plain = h.conn->Net;
  const std::string port = std::to_string(tls.port());

  h.connect();
  h.server.send(":irc.test CAP * LS :multi-prefix sts=port=" + port + ",duration=300");
  ASSERT_TRUE(tls.accept());
  burst(tls);
  EXPECT_TRUE(h.events->waitForLine("*", "Using TLS on port " + port + " (the server's STS policy)"));
  EXPECT_TRUE(h.events->waitForLine("*", connecting(tls.port(), true)));
  saved(h);
  EXPECT_TRUE(h.store->snapshot()->StsPolicies.empty()) << "a duration seen over plain is not kept";

  // The verified TLS link's duration is kept, for the port it reached.
  const int64_t before = nowSeconds();
  tls.send(":irc.test CAP * LS :sts=port=" + port + ",duration=300 multi-prefix");
  ASSERT_TRUE(tls.waitForPrefix("CAP REQ :multi-prefix"));
  saved(h);
  auto cfg = h.store->snapshot();
  ASSERT_EQ(cfg->StsPolicies.count("127.0.0.1"), 1u);
  EXPECT_EQ(cfg->StsPolicies.at("127.0.0.1").Port, tls.port());
  EXPECT_GE(cfg->StsPolicies.at("127.0.0.1").Expires, before + 300);
  EXPECT_LE(cfg->StsPolicies.at("127.0.0.1").Expires, nowSeconds() + 300);

  // A fresh connection of the plain network dials TLS straight away.
  h.onNet([](irc::Conn& c) { c.disconnectNow("bye"); });
  onNet(h.app->io, [&] {
    h.conn = irc::newConn(h.app->env, "c2", plain);
    return 0;
  });
  h.events->clear();
  h.conn->Connect();
  ASSERT_TRUE(tls.accept());
  burst(tls);
  EXPECT_TRUE(h.events->waitForLine("*", "Using TLS on port " + port + " (the server's STS policy)"));

  // Withdrawn while connected: forgotten.
  tls.send(":irc.test CAP * LS :multi-prefix");
  tls.send(":irc.test CAP me NEW :sts=port=" + port + ",duration=0");
  tls.send("PING :sync");
  ASSERT_TRUE(tls.waitFor([](const std::string& l) { return l == "PONG :sync"; }));
  saved(h);
  EXPECT_TRUE(h.store->snapshot()->StsPolicies.empty());
  EXPECT_FALSE(h.server.accept(0ms)) << "no plain connection after the first";
}

TEST(Sts, AnExpiredPolicyIsIgnoredAndDropped) {
  FakeIrcServer tls(&trusted());
  ConnHarness h({}, nullptr, harnessTimings(), {}, trusted().certPem);
  h.store->updateConfig([&](config::Config& c) { c.StsPolicies["127.0.0.1"] = {tls.port(), nowSeconds() - 1}; });
  h.connect();  // the plain server
  EXPECT_TRUE(h.events->waitForLine("*", connecting(h.server.port(), false)));
  saved(h);
  EXPECT_TRUE(h.store->snapshot()->StsPolicies.empty());
}

TEST(Sts, TlsFailingUnderAPolicyNeverFallsBackToPlain) {
  // A certificate the client does not trust; the network even accepts invalid certificates.
  const KeyPair untrusted = makeCertificate("localhost", "IP:127.0.0.1");
  FakeIrcServer tls(&untrusted);
  config::Network net;
  net.Insecure = true;
  ConnHarness h(net, [](config::Settings& s) { s.AutoReconnect = true; });
  h.store->updateConfig([&](config::Config& c) { c.StsPolicies["127.0.0.1"] = {tls.port(), nowSeconds() + 3600}; });
  h.conn->Connect();
  EXPECT_FALSE(tls.accept()) << "the handshake must fail";
  const std::string port = std::to_string(tls.port());
  EXPECT_TRUE(h.events->waitFor([&](const nlohmann::json& e) {
    const std::string text = e.value("line", nlohmann::json::object()).value("text", "");
    return text.rfind("Unable to connect: tls: handshake with 127.0.0.1:" + port, 0) == 0 &&
           text.find("the server's STS policy requires TLS on port " + port) != std::string::npos;
  }));
  EXPECT_TRUE(h.events->waitFor([&](const nlohmann::json& e) {
    return e.value("line", nlohmann::json::object()).value("text", "").rfind(
               "Automatic reconnection stopped: the server's certificate could not be verified, and its STS policy",
               0) == 0;
  }));
  ASSERT_TRUE(h.events->barrier());
  EXPECT_FALSE(h.server.accept(0ms)) << "no plain connection";
  for (const auto& t : h.texts("*")) EXPECT_NE(t, connecting(h.server.port(), false));
}

TEST(Sts, APolicyRepeatedIsSavedOnce) {
  FakeIrcServer tls(&trusted());
  config::Network net;
  net.TLS = true;
  net.Port = tls.port();
  ConnHarness h(net, nullptr, harnessTimings(), {}, trusted().certPem);
  h.conn->Connect();
  ASSERT_TRUE(tls.accept());
  burst(tls);
  std::string many;
  for (int i = 0; i < 50; ++i) many += " sts=duration=300";
  tls.send(":irc.test CAP * LS :multi-prefix" + many);
  ASSERT_TRUE(tls.waitForPrefix("CAP REQ :multi-prefix"));
  for (int i = 0; i < 20; ++i) tls.send(":irc.test CAP me NEW :sts=duration=300");
  tls.send("PING :sync");
  ASSERT_TRUE(tls.waitFor([](const std::string& l) { return l == "PONG :sync"; }));
  // A marker behind every save posted so far; then count.
  h.app->changeSettings([](config::Settings& s) { s.QuitMsg = "marker"; }, false);
  ASSERT_TRUE(h.events->waitFor([](const nlohmann::json& e) {
    return e.value("t", "") == "config" && e["config"]["settings"]["quitMsg"] == "marker";
  }));
  ASSERT_TRUE(h.events->barrier());
  EXPECT_EQ(h.events->ofType("config").size(), 2u) << "one save of the policy, then the marker";
  EXPECT_EQ(h.store->snapshot()->StsPolicies.at("127.0.0.1").Port, tls.port());
}

TEST(Sts, APolicyFromAnUnverifiedLinkIsNotKept) {
  const KeyPair untrusted = makeCertificate("localhost", "IP:127.0.0.1");
  FakeIrcServer tls(&untrusted);
  config::Network net;
  net.TLS = true;
  net.Insecure = true;
  net.Port = tls.port();
  ConnHarness h(net);
  h.conn->Connect();
  ASSERT_TRUE(tls.accept());
  burst(tls);
  tls.send(":irc.test CAP * LS :sts=duration=300");
  EXPECT_TRUE(h.events->waitForLine("*", "The server's STS policy is not kept: its certificate was not verified"));
  saved(h);
  EXPECT_TRUE(h.store->snapshot()->StsPolicies.empty());
}

}  // namespace
}  // namespace vesk::test
