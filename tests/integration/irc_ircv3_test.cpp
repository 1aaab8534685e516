// The IRCv3 capabilities Debian's InspIRCd ships, negotiated and used by the real process: the
// server's time on lines, our own messages shown from the server's echo (once), a labeled send
// the server refuses, away members, invitations of others and a new real name.
#include <gtest/gtest.h>

#include <algorithm>

#include "integration/support/inspircd.h"
#include "integration/support/line_client.h"
#include "integration/support/vesk_process.h"
#include "irc/tags.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class IrcV3 : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = InspIRCd::start();
    vesk_ = std::make_unique<VeskProcess>(dir_.path() / "data");
  }
  void TearDown() override { EXPECT_EQ(vesk_->exit(), 0) << vesk_->transcript(); }

  // A client that sees the server's time on what it receives.
  std::unique_ptr<LineClient> timedClient(const std::string& nick) {
    auto c = LineClient::connect(server_->plainPort());
    c->send("CAP REQ :server-time");
    c->send("CAP END");
    EXPECT_TRUE(c->registerAs(nick)) << clientTranscript(*c);
    return c;
  }

  void input(const std::string& key, const std::string& text) {
    EXPECT_EQ(vesk_->post("input", {{"cid", "c1"}, {"key", key}, {"text", text}}), json({{"ok", true}}));
  }

  json expectEvent(const json& pattern, std::size_t from) {
    auto ev = vesk_->waitFor(pattern, from, kWait);
    EXPECT_TRUE(ev) << "no event matching " << pattern.dump() << "\n" << vesk_->transcript(from);
    return ev.value_or(json());
  }

  static json line(const std::string& key, const json& fields) {
    return {{"t", "line"}, {"cid", "c1"}, {"key", key}, {"line", fields}};
  }

  TempDir dir_;
  std::unique_ptr<InspIRCd> server_;
  std::unique_ptr<VeskProcess> vesk_;
};

TEST_F(IrcV3, CapabilitiesNegotiatedAndUsed) {
  auto alice = timedClient("alice");
  alice->send("JOIN #t");
  ASSERT_TRUE(alice->waitFor(isCmd("366"), kWait)) << clientTranscript(*alice);
  vesk_->connect({{"host", "127.0.0.1"}, {"port", server_->plainPort()}, {"tls", false},
                  {"nick", "vtest"}, {"username", "vesk"}, {"realname", "Vesk Test"}, {"autoJoin", "#t"}});
  ASSERT_TRUE(vesk_->waitFor(json{{"t", "win"}, {"cid", "c1"}, {"win", {{"key", "#t"}, {"joined", true}}}}, 0, kWait))
      << vesk_->transcript();

  // Every capability the server offers and we use was acknowledged.
  std::size_t from = vesk_->mark();
  input("*", "/quote CAP LIST");
  auto list = vesk_->waitFor(
      [](const json& ev) {
        return matches(ev, {{"t", "line"}, {"key", "*"}}) &&
               ev["line"]["text"].get<std::string>().rfind("Capabilities in use: ", 0) == 0;
      },
      from, kWait);
  ASSERT_TRUE(list) << vesk_->transcript(from);
  const std::string held = " " + (*list)["line"]["text"].get<std::string>().substr(21) + " ";
  for (const char* cap : {"server-time", "invite-notify", "setname", "cap-notify", "away-notify", "account-notify",
                          "extended-join", "account-tag", "echo-message", "labeled-response", "batch",
                          "inspircd.org/standard-replies"})
    EXPECT_NE(held.find(std::string(" ") + cap + " "), std::string::npos) << cap << " not in" << held;

  // echo-message: our line shows once, from the echo, with the time the server gave everyone.
  from = vesk_->mark();
  input("#t", "hello from vesk");
  auto relayed = alice->waitFor([](const std::string& l) { return l.find("PRIVMSG #t :hello from vesk") != std::string::npos; }, kWait);
  ASSERT_TRUE(relayed) << clientTranscript(*alice);
  ASSERT_TRUE(relayed->rfind("@", 0) == 0 && relayed->find("time=") != std::string::npos) << *relayed;
  const size_t at = relayed->find("time=") + 5;
  const auto serverTime = irc::parseServerTime(relayed->substr(at, relayed->find_first_of("; ", at) - at));
  ASSERT_TRUE(serverTime) << *relayed;
  json shown = expectEvent(line("#t", {{"kind", "msg"}, {"nick", "vtest"}, {"text", "hello from vesk"}, {"self", true}}), from);
  EXPECT_EQ(shown["line"]["time"], *serverTime);
  // alice answers: by then any second copy of our line would have arrived.
  alice->send("PRIVMSG #t :got it");
  expectEvent(line("#t", {{"nick", "alice"}, {"text", "got it"}}), from);
  int copies = 0;
  for (std::size_t i = from; auto ev = vesk_->waitFor([](const json&) { return true; }, i, 0ms); ++i)
    if (matches(*ev, line("#t", {{"text", "hello from vesk"}}))) ++copies;
  EXPECT_EQ(copies, 1) << vesk_->transcript(from);

  // labeled-response: a message the server refuses shows as not sent.
  alice->send("JOIN #closed");
  ASSERT_TRUE(alice->waitFor([](const std::string& l) { return LineClient::command(l) == "366" && l.find("#closed") != std::string::npos; }, kWait));
  from = vesk_->mark();
  input("#t", "/msg #closed anyone there");
  auto refused = vesk_->waitFor(
      [](const json& ev) {
        return matches(ev, {{"t", "line"}, {"key", "#t"}, {"line", {{"kind", "error"}}}}) &&
               ev["line"]["text"].get<std::string>().rfind("Not sent to #closed: anyone there \u2014 ", 0) == 0;
      },
      from, kWait);
  EXPECT_TRUE(refused) << vesk_->transcript(from);

  // away-notify: bob's away state reaches the member list without any WHO.
  auto bob = LineClient::connect(server_->plainPort());
  ASSERT_TRUE(bob->registerAs("bob")) << clientTranscript(*bob);
  bob->send("JOIN #t");
  ASSERT_TRUE(bob->waitFor(isCmd("366"), kWait));
  from = vesk_->mark();
  bob->send("AWAY :lunch");
  auto awayList = vesk_->waitFor(
      [](const json& ev) {
        if (!matches(ev, {{"t", "users"}, {"key", "#t"}})) return false;
        return std::any_of(ev["users"].begin(), ev["users"].end(), [](const json& u) {
          return u[0] == "bob" && u.size() == 4 && u[3].value("away", false);
        });
      },
      from, kWait);
  EXPECT_TRUE(awayList) << vesk_->transcript(from);

  // invite-notify: alice invites carol; as an operator of the channel, we are told.
  from = vesk_->mark();
  alice->send("MODE #t +o vtest");
  expectEvent({{"t", "line"}, {"key", "#t"}, {"line", {{"kind", "mode"}}}}, from);
  auto carol = LineClient::connect(server_->plainPort());
  ASSERT_TRUE(carol->registerAs("carol")) << clientTranscript(*carol);
  from = vesk_->mark();
  alice->send("INVITE carol #t");
  expectEvent(line("#t", {{"kind", "info"}, {"text", "alice invited carol into the channel"}}), from);

  // setname: our new real name is confirmed by the server.
  from = vesk_->mark();
  input("*", "/quote SETNAME :Vesk Renamed");
  expectEvent(line("*", {{"kind", "info"}, {"text", "Your real name is now Vesk Renamed"}}), from);
}

}  // namespace
}  // namespace vesk::test
