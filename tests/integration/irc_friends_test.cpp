// Presence and typing through a real InspIRCd: a friend watched with MONITOR comes and goes, and
// "+typing" notices travel between the process and another client both ways.
#include <gtest/gtest.h>

#include "integration/support/inspircd.h"
#include "integration/support/line_client.h"
#include "integration/support/vesk_process.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Each test gets a fresh InspIRCd and a fresh process with its own data directory.
class IrcFriends : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = InspIRCd::start();
    vesk_ = std::make_unique<VeskProcess>(dir_.path() / "data");
  }
  void TearDown() override { EXPECT_EQ(vesk_->exit(), 0) << vesk_->transcript(); }

  // The process connects as vtest and auto-joins #t; its connection id.
  std::string connectVesk() {
    const json net = {{"host", "127.0.0.1"}, {"port", server_->plainPort()}, {"nick", "vtest"},
                      {"username", "vesk"},  {"autoJoin", "#t"}};
    // The connection id is taken from the process rather than assumed, and passed into every
    // pattern.
    const std::string cid = vesk_->connect(net);
    // Searching from the start of the event log, a join announced before this wait is still found.
    expectEvent({{"t", "win"}, {"cid", cid}, {"win", {{"key", "#t"}, {"joined", true}}}});
    return cid;
  }

  // A client that asked for message-tags, so it may send and receive client-only tags.
  std::unique_ptr<LineClient> taggedClient(const std::string& nick) {
    auto c = LineClient::connect(server_->plainPort());
    c->send("CAP LS 302");
    c->send("CAP REQ :message-tags");
    // Waiting for either ACK or NAK lets a refusal end the wait at once instead of timing out;
    // params[1] is the subcommand after the target.
    auto ack = c->waitFor(
        [](const std::string& l) {
          auto p = LineClient::params(l);
          return LineClient::command(l) == "CAP" && p.size() >= 2 && (p[1] == "ACK" || p[1] == "NAK");
        },
        kWait);
    // When no reply came, the && stops before the empty optional is dereferenced.
    EXPECT_TRUE(ack && LineClient::params(*ack)[1] == "ACK") << clientTranscript(*c);
    // CAP END must come before registration, since the server holds registration open while
    // capabilities are negotiated.
    c->send("CAP END");
    EXPECT_TRUE(c->registerAs(nick)) << clientTranscript(*c);
    return c;
  }

  json expectEvent(const json& pattern, std::size_t from = 0) {
    auto ev = vesk_->waitFor(pattern, from, kWait);
    EXPECT_TRUE(ev) << "no event matching " << pattern.dump() << "\n" << vesk_->transcript(from);
    // On timeout the result is a null JSON value, so callers reading fields from it get nulls
    // rather than a crash.
    return ev.value_or(json());
  }

  TempDir dir_;
  std::unique_ptr<InspIRCd> server_;
  std::unique_ptr<VeskProcess> vesk_;
};

TEST_F(IrcFriends, MonitoredFriendComesOnlineAndGoesOffline) {
  // Posting an empty object reads back the whole configuration, which is then sent back with only
  // the notify list changed.
  json cfg = vesk_->post("config", json::object());
  cfg["settings"]["notifyList"] = json::array({"Pal"});
  vesk_->post("config", {{"config", cfg}});
  const std::string cid = connectVesk();
  // The watch starts once the MOTD has ended; InspIRCd offers MONITOR.
  auto motdEnd = vesk_->waitFor(
      [&](const json& ev) {
        return matches(ev, {{"t", "line"}, {"cid", cid}, {"key", "*"}, {"line", {{"kind", "motd"}}}}) &&
               ev["line"]["text"].get<std::string>().rfind("End of", 0) == 0;
      },
      0, kWait);
  ASSERT_TRUE(motdEnd) << vesk_->transcript();
  // The watch may still wait for the outgoing pace: a message typed now leaves after it.
  auto obs = LineClient::connect(server_->plainPort());
  ASSERT_TRUE(obs->registerAs("obs")) << clientTranscript(*obs);
  // The barrier is sent on the same outgoing path as the watch, so its arrival at obs shows that
  // everything queued before it has left.
  vesk_->post("input", {{"cid", cid}, {"key", "*"}, {"text", "/msg obs barrier"}});
  ASSERT_TRUE(obs->waitFor([](const std::string& l) { return l.find("PRIVMSG obs :barrier") != std::string::npos; }, kWait))
      << clientTranscript(*obs);

  // The mark precedes pal's registration, so only presence events caused by pal's arrival can
  // match.
  std::size_t from = vesk_->mark();
  auto pal = LineClient::connect(server_->plainPort());
  // Registered in lower case while the notify list says "Pal"; the events below expect the
  // registered spelling.
  ASSERT_TRUE(pal->registerAs("pal")) << clientTranscript(*pal);
  // The server spells the nick as the friend registered it.
  expectEvent({{"t", "notify"}, {"cid", cid}, {"nick", "pal"}, {"online", true}, {"quiet", nullptr}}, from);
  expectEvent({{"t", "line"}, {"cid", cid}, {"key", "*"},
               {"line", {{"kind", "notify"}, {"text", "pal is online on 127.0.0.1"}}}},
              from);
  // The connection's online list holds exactly pal once the friend is seen.
  expectEvent({{"t", "conn"}, {"conn", {{"id", cid}, {"online", json::array({"pal"})}}}}, from);

  from = vesk_->mark();
  pal->send("QUIT :bye");
  expectEvent({{"t", "notify"}, {"cid", cid}, {"nick", "pal"}, {"online", false}}, from);
  expectEvent({{"t", "line"}, {"cid", cid}, {"key", "*"},
               {"line", {{"kind", "notify"}, {"text", "pal has gone offline"}}}},
              from);
  // After pal quits the online list is expected to be empty.
  expectEvent({{"t", "conn"}, {"conn", {{"id", cid}, {"online", json::array()}}}}, from);
}

TEST_F(IrcFriends, TypingNoticesTravelBothWays) {
  const std::string cid = connectVesk();
  // pal needs message-tags to send and receive the client-only +typing tag.
  auto pal = taggedClient("pal");
  pal->send("JOIN #t");
  ASSERT_TRUE(pal->waitFor([](const std::string& l) { return LineClient::command(l) == "366"; }, kWait))
      << clientTranscript(*pal);

  std::size_t from = vesk_->mark();
  // The tag prefix on a TAGMSG carries the typing state with no message text.
  pal->send("@+typing=active TAGMSG #t");
  expectEvent({{"t", "typing"}, {"cid", cid}, {"key", "#t"}, {"nick", "pal"}, {"state", "active"}}, from);

  // The process reports success for the typing request before anything reaches pal.
  EXPECT_EQ(vesk_->post("typing", {{"cid", cid}, {"key", "#t"}, {"state", "active"}}), json({{"ok", true}}));
  auto tagmsg = pal->waitFor(
      [](const std::string& l) { return LineClient::command(l) == "TAGMSG" && l.find(":vtest!") != std::string::npos; },
      kWait);
  ASSERT_TRUE(tagmsg) << clientTranscript(*pal);
  EXPECT_NE(tagmsg->find("+typing=active"), std::string::npos) << *tagmsg;
  // The TAGMSG carries its state only in tags, so its sole parameter is the channel.
  EXPECT_EQ(LineClient::params(*tagmsg), std::vector<std::string>{"#t"}) << *tagmsg;
}

}  // namespace
}  // namespace vesk::test
