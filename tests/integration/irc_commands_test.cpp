// What other people do in a channel, as the real process shows it: joins, parts, nick changes,
// modes, topics, kicks and quits sent by real clients through a real InspIRCd.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "integration/support/inspircd.h"
#include "integration/support/line_client.h"
#include "integration/support/vesk_process.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// One thing a channel member does, and what the process must show for it.
struct Step {
  // Label handed to SCOPED_TRACE in run, so every failure message names the step that produced it.
  const char* what;
  // Read through std::vector::at in run, so an index past the clients passed in throws instead of
  // reading past the end.
  int actor;                      // index into the clients
  std::string send;               // the raw line the actor sends
  std::vector<json> events;       // patterns that must each arrive (see `matches`)
  // Each entry is compared as a whole JSON array, so nick, prefix and user@host must all match
  // exactly; an empty prefix string stands for a member with no channel status.
  std::vector<json> members;      // [nick, prefix, host] entries the member list must hold
  // Only the first element (the nick) of each member entry is compared against these, whatever its
  // prefix or host.
  std::vector<std::string> gone;  // nicks the member list must no longer hold
};

// Pattern for a line event in window `key` of connection c1, the id vtestJoins expects the first
// connection of a fresh process to get.
json line(const std::string& key, const json& fields) {
  return {{"t", "line"}, {"cid", "c1"}, {"key", key}, {"line", fields}};
}
// Starts from the fields every event of vtest on c1 carries; json::update then overwrites or adds
// the given fields, so a caller's key wins over the base.
json sev(const json& fields) {
  json ev = {{"t", "sev"}, {"cid", "c1"}, {"me", "vtest"}};
  ev.update(fields);
  return ev;
}

// A member list announcement for #t holding every entry of `members` and none of `gone`.
bool membersAre(const json& ev, const std::vector<json>& members,
                const std::vector<std::string>& gone) {
  // Anything that is not a member list announcement for #t on c1 is rejected before its users are
  // looked at.
  if (!matches(ev, {{"t", "users"}, {"cid", "c1"}, {"key", "#t"}})) return false;
  const json& users = ev["users"];
  for (const auto& m : members)
    if (std::find(users.begin(), users.end(), m) == users.end()) return false;
  // Any user whose nick equals a gone nick rejects the whole list, so a list still holding "bob"
  // fails even if "robert" is also present.
  for (const auto& nick : gone)
    for (const auto& u : users)
      if (u.at(0) == nick) return false;
  // With both lists empty every #t announcement passes, which is why run only checks members when
  // a step names some.
  return true;
}

// Every test gets its own InspIRCd and its own process whose data lives in a fresh temporary
// directory.
class IrcCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = InspIRCd::start();
    vesk_ = std::make_unique<VeskProcess>(dir_.path() / "data");
  }
  // The process must end with status 0 after every test; its transcript is printed when it does
  // not.
  void TearDown() override { EXPECT_EQ(vesk_->exit(), 0) << vesk_->transcript(); }

  // Registration failure is recorded without stopping the test, so the client is still returned
  // and later waits fail with its transcript.
  std::unique_ptr<LineClient> registered(const std::string& nick) {
    auto c = LineClient::connect(server_->plainPort());
    EXPECT_TRUE(c->registerAs(nick)) << clientTranscript(*c);
    return c;
  }

  // The process connects and auto-joins #t; true once its channel window is joined.
  bool vtestJoins(LineClient& observer) {
    const json net = {{"host", "127.0.0.1"}, {"port", server_->plainPort()},
                      {"tls", false},        {"insecure", false},
                      {"nick", "vtest"},     {"username", "vesk"},
                      {"autoJoin", "#t"}};
    EXPECT_EQ(vesk_->connect(net), "c1");
    // The observer is already in #t, so it sees the server's relay of vtest's JOIN; a line
    // starting with ":vtest!" has vtest as its source.
    auto join = observer.waitFor(
        [](const std::string& l) {
          return LineClient::command(l) == "JOIN" && l.rfind(":vtest!", 0) == 0;
        },
        kWait);
    EXPECT_TRUE(join) << clientTranscript(observer);
    // Waiting on the process too means both the server and the process's window agree that #t is
    // joined before any step runs.
    auto win = vesk_->waitFor(
        json{{"t", "win"}, {"cid", "c1"}, {"win", {{"key", "#t"}, {"joined", true}}}});
    EXPECT_TRUE(win) << "#t not joined\n" << vesk_->transcript();
    return join && win;
  }

  // Sends each step's line and waits for everything it must show, from the step's start on.
  void run(const std::vector<Step>& steps, const std::vector<LineClient*>& clients) {
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      // The mark is taken before sending, so events the step causes are found even if they arrive
      // before the wait starts, while events before the step are skipped.
      const std::size_t from = vesk_->mark();
      clients.at(step.actor)->send(step.send);
      // Every pattern is searched from the same mark, so the order in which a step's events arrive
      // is not checked.
      for (const auto& pattern : step.events) {
        EXPECT_TRUE(vesk_->waitFor(pattern, from, kWait))
            << "no event matching " << pattern.dump() << "\n"
            << vesk_->transcript(from);
      }
      if (!step.members.empty() || !step.gone.empty()) {
        // Member lists that do not yet satisfy the step are passed over; the wait ends at the
        // first announcement that does.
        auto users = vesk_->waitFor(
            [&](const json& ev) { return membersAre(ev, step.members, step.gone); }, from, kWait);
        EXPECT_TRUE(users) << "member list of #t never right\n" << vesk_->transcript(from);
      }
      // HasFailure counts every failure in the test so far, so a failed step stops the run and
      // later steps never send.
      if (::testing::Test::HasFailure()) return;  // later steps build on this one
    }
  }

  // Members are destroyed in reverse order, so the process and server go before the directory
  // holding the process's data is removed.
  TempDir dir_;
  std::unique_ptr<InspIRCd> server_;
  std::unique_ptr<VeskProcess> vesk_;
};

TEST_F(IrcCommands, ChannelMembersJoinChangeAndLeave) {
  // alice opens #t and is its operator; bob comes after the process joined.
  auto alice = registered("alice");
  // bob registers now but joins only in the first step, after vtest is in #t, so the process sees
  // his JOIN.
  auto bob = registered("bob");
  alice->send("JOIN #t");
  // Numeric 366 ends the NAMES reply that completes a join; alice, first in the empty channel,
  // becomes its operator.
  ASSERT_TRUE(alice->waitFor(isCmd("366"), kWait)) << clientTranscript(*alice);
  ASSERT_TRUE(vtestJoins(*alice));
  // These names index the clients vector passed to run, whose order must stay alice, bob.
  enum { Alice, Bob };

  const std::vector<Step> steps = {
      {"bob joins",
       Bob,
       "JOIN #t",
       {line("#t", {{"kind", "join"},
                    {"nick", "bob"},
                    {"text", "bob (bob@127.0.0.1) has joined #t"},
                    {"self", nullptr}}),
        sev({{"ev", "join"},
             {"nick", "bob"},
             {"user", "bob"},
             {"host", "127.0.0.1"},
             {"target", "#t"},
             {"self", false}})},
       {json::array({"bob", "", "bob@127.0.0.1"})},
       {}},
      {"alice gives bob operator status",
       Alice,
       "MODE #t +o bob",
       {line("#t", {{"kind", "mode"},
                    {"nick", "alice"},
                    {"text", "alice sets mode: +o bob"},
                    {"self", nullptr}})},
       {json::array({"bob", "@", "bob@127.0.0.1"})},
       {}},
      {"bob becomes robert",
       Bob,
       "NICK robert",
       {line("#t", {{"kind", "nick"},
                    {"nick", "bob"},
                    {"text", "bob is now known as robert"},
                    {"self", nullptr}}),
        sev({{"ev", "nick"},
             {"nick", "bob"},
             {"text", "robert"},
             {"newnick", "robert"},
             {"self", false}})},
       {json::array({"robert", "@", "bob@127.0.0.1"})},
       {"bob"}},
      {"robert sets the topic",
       Bob,
       "TOPIC #t :fresh topic",
       {line("#t", {{"kind", "topic"},
                    {"nick", "robert"},
                    {"text", "robert changes topic to 'fresh topic\x0f'"},
                    {"self", nullptr}}),
        json{{"t", "win"}, {"cid", "c1"}, {"win", {{"key", "#t"}, {"topic", "fresh topic"}}}},
        sev({{"ev", "topic"},
             {"nick", "robert"},
             {"target", "#t"},
             {"text", "fresh topic"},
             {"self", false}})},
       {},
       {}},
      {"alice leaves with a reason",
       Alice,
       "PART #t :lunch",
       {line("#t", {{"kind", "part"}, {"text", "alice (alice@127.0.0.1) has left #t (lunch\x0f)"}}),
        sev({{"ev", "part"},
             {"nick", "alice"},
             {"target", "#t"},
             {"text", "lunch"},
             {"self", false}})},
       {},
       {"alice"}},
      {"alice comes back",
       Alice,
       "JOIN #t",
       {line("#t", {{"kind", "join"},
                    {"text", "alice (alice@127.0.0.1) has joined #t"},
                    {"nick", "alice"}})},
       {json::array({"alice", "", "alice@127.0.0.1"})},
       {}},
      {"robert kicks alice",
       Bob,
       "KICK #t alice :enough",
       {line("#t", {{"kind", "kick"},
                    {"nick", "robert"},
                    {"text", "alice was kicked by robert (enough\x0f)"},
                    {"self", nullptr}}),
        sev({{"ev", "kick"},
             {"nick", "robert"},
             {"target", "#t"},
             {"text", "enough"},
             {"victim", "alice"},
             {"self", false}})},
       {json::array({"robert", "@", "bob@127.0.0.1"})},
       {"alice"}},
      {"robert quits",
       Bob,
       "QUIT :bye all",
       {line("#t", {{"kind", "quit"}, {"text", "robert (bob@127.0.0.1) Quit (bye all\x0f)"}}),
        sev({{"ev", "quit"}, {"nick", "robert"}, {"text", "bye all"}, {"self", false}})},
       {},
       {"robert"}},
  };
  run(steps, {alice.get(), bob.get()});
}

TEST_F(IrcCommands, BeingKickedLeavesTheChannelWindowAndTellsStatus) {
  auto alice = registered("alice");
  alice->send("JOIN #t");
  ASSERT_TRUE(alice->waitFor(isCmd("366"), kWait)) << clientTranscript(*alice);
  ASSERT_TRUE(vtestJoins(*alice));

  // The same text is expected both in the channel window and in the status window "*".
  const std::string text = "You were kicked from #t by alice (not today\x0f)";
  // Actor 0 is alice, the only client passed to run; being kicked empties the member list and
  // marks the #t window not joined.
  const std::vector<Step> steps = {
      {"alice kicks vtest",
       0,
       "KICK #t vtest :not today",
       {line("#t", {{"kind", "kick"}, {"nick", "alice"}, {"text", text}, {"hl", true}}),
        line("*", {{"kind", "kick"}, {"nick", nullptr}, {"text", text}, {"hl", nullptr}}),
        json{{"t", "win"}, {"cid", "c1"}, {"win", {{"key", "#t"}, {"joined", false}}}},
        json{{"t", "users"}, {"cid", "c1"}, {"key", "#t"}, {"users", json::array()}},
        sev({{"ev", "kick"},
             {"nick", "alice"},
             {"target", "#t"},
             {"text", "not today"},
             {"victim", "vtest"},
             {"self", false}})},
       {},
       {}},
  };
  run(steps, {alice.get()});
}

TEST_F(IrcCommands, MessagesNoticesActionsAndCtcpFromAnotherUser) {
  auto alice = registered("alice");
  alice->send("JOIN #t");
  ASSERT_TRUE(alice->waitFor(isCmd("366"), kWait)) << clientTranscript(*alice);
  ASSERT_TRUE(vtestJoins(*alice));
  // Fields of every event alice causes; aliceSev lays them over sev's base, then the step's own
  // fields over both.
  const json fromAlice = {{"nick", "alice"}, {"user", "alice"}, {"host", "127.0.0.1"}, {"self", false}};
  auto aliceSev = [&](const json& fields) {
    json ev = sev(fromAlice);
    ev.update(fields);
    return ev;
  };

  // alice shows the "@" mode because she was first in #t and is its operator.
  const std::vector<Step> steps = {
      {"a channel message naming us",
       0,
       "PRIVMSG #t :hello vtest",
       {line("#t", {{"kind", "msg"}, {"nick", "alice"}, {"mode", "@"}, {"text", "hello vtest"}, {"hl", true}}),
        aliceSev({{"ev", "text"}, {"target", "#t"}, {"text", "hello vtest"}})},
       {},
       {}},
      {"a channel notice",
       0,
       "NOTICE #t :channel notice",
       {line("#t", {{"kind", "notice"}, {"nick", "alice"}, {"text", "channel notice"}, {"hl", nullptr}}),
        aliceSev({{"ev", "notice"}, {"target", "#t"}, {"text", "channel notice"}})},
       {},
       {}},
      {"an action",
       0,
       "PRIVMSG #t :\001ACTION waves\001",
       {line("#t", {{"kind", "action"}, {"nick", "alice"}, {"text", "waves"}}),
        aliceSev({{"ev", "action"}, {"target", "#t"}, {"text", "waves"}})},
       {},
       {}},
      {"a private message opens a query",
       0,
       "PRIVMSG vtest :just us",
       {json{{"t", "win"}, {"cid", "c1"}, {"win", {{"key", "alice"}, {"type", "query"}}}},
        line("alice", {{"kind", "msg"}, {"nick", "alice"}, {"text", "just us"}, {"hl", true}})},
       {},
       {}},
      {"a CTCP VERSION query shows",
       0,
       "PRIVMSG vtest :\001VERSION\001",
       {json{{"t", "line"}, {"cid", "c1"}, {"line", {{"kind", "ctcp"}, {"text", "[alice VERSION]"}}}}},
       {},
       {}},
  };
  // The VERSION reply is awaited even when run stopped early after a failure.
  run(steps, {alice.get()});
  // ... and is answered.
  auto reply = alice->waitFor(
      [](const std::string& l) {
        // Only the start of the CTCP VERSION reply is checked; whatever follows the last " - " is
        // not.
        return LineClient::command(l) == "NOTICE" &&
               l.find("\001VERSION Vesk 1.8.1 - Fernwick Internet Relay Chat - ") != std::string::npos;
      },
      kWait);
  EXPECT_TRUE(reply) << clientTranscript(*alice);
}

}  // namespace
}  // namespace vesk::test
