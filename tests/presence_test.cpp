// Away state and accounts of members from away-notify, account-notify, extended-join and
// account-tag, as the page receives them in the member lists.
#include <gtest/gtest.h>

#include "support/command_session.h"

namespace vesk::test {
namespace {

using nlohmann::json;

// The entry of `nick` in the last member list of #c among the events; null when none.
json entryIn(const std::vector<json>& events, const std::string& nick) {
  // Each newer #c list resets the entry to null first, so a nick listed earlier but missing from
  // the last list yields null rather than a stale entry.
  json entry;
  for (const auto& e : events) {
    if (e.value("t", "") != "users" || e.value("key", "") != "#c") continue;
    entry = nullptr;
    for (const auto& u : e["users"])
      if (u[0] == nick) entry = u;
  }
  return entry;
}

TEST(Presence, MembersKnowAwayAndAccount) {
  // The third argument names the capabilities the fake server offers for this session.
  CommandSession s(nullptr, harnessTimings(), "away-notify account-notify extended-join account-tag");
  s.joinChannel();
  struct Case {
    const char* name;
    std::string line;
    std::string nick;
    json entry;  // the member's entry in the list the page receives
  };
  // The rows run in order on one session, so bob's state carries over: the account set while away
  // survives his return, BOB matches bob regardless of case, and the \s escape in the tag value
  // becomes a space.
  const Case cases[] = {
      {"extended join with an account", ":dave!d@host JOIN #c dacct :Dave D", "dave",
       json::array({"dave", "", "d@host", {{"account", "dacct"}}})},
      {"extended join logged out", ":erin!e@host JOIN #c * :Erin", "erin", json::array({"erin", "", "e@host"})},
      {"away", ":bob!b@host AWAY :gone to lunch", "bob", json::array({"bob", "", "b@host", {{"away", true}}})},
      {"logs in while away", ":bob!b@host ACCOUNT bobacct", "bob",
       json::array({"bob", "", "b@host", {{"account", "bobacct"}, {"away", true}}})},
      {"back", ":BOB!b@host AWAY", "bob", json::array({"bob", "", "b@host", {{"account", "bobacct"}}})},
      {"logs out", ":bob!b@host ACCOUNT *", "bob", json::array({"bob", "", "b@host"})},
      {"account tag", "@account=carol\\sacct :carol!c@host PRIVMSG #c :hi", "carol",
       json::array({"carol", "", "c@host", {{"account", "carol acct"}}})},
      {"a message without the tag", ":carol!c@host PRIVMSG #c :hi again", "carol",
       json::array({"carol", "", "c@host"})},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(entryIn(s.step({tc.line}), tc.nick), tc.entry);
  }
}

TEST(Presence, OurOwnAwayRepliesMarkUs) {
  CommandSession s(nullptr, harnessTimings(), "away-notify");
  // Our entry comes from the NAMES reply with the @ prefix; numerics 306 and 305 set and clear our
  // own away flag.
  s.step({":me!m@h JOIN #c", ":irc.test 353 me = #c :@me!m@h bob!b@host", ":irc.test 366 me #c :End"});
  EXPECT_EQ(entryIn(s.step({":irc.test 306 me :You have been marked as being away"}), "me"),
            json::array({"me", "@", "m@h", {{"away", true}}}));
  EXPECT_EQ(entryIn(s.step({":irc.test 305 me :You are no longer marked as being away"}), "me"),
            json::array({"me", "@", "m@h"}));
}

TEST(Presence, UnchangedStateSendsNoList) {
  CommandSession s(nullptr, harnessTimings(), "away-notify");
  s.joinChannel();
  s.step({":bob!b@host AWAY :lunch"});
  // Repeating bob's existing away state and an AWAY from a non-member both produce no events at
  // all.
  EXPECT_EQ(s.brief({":bob!b@host AWAY :still at lunch", ":stranger!x@y AWAY :not here"}),
            std::vector<std::string>{});
}

// Without the capabilities, the extra JOIN parameters and the account tag leave the member's
// account empty.
TEST(Presence, WithoutTheCapabilitiesJoinAndTagsSayNothing) {
  CommandSession s;
  s.joinChannel();
  EXPECT_EQ(entryIn(s.step({":dave!d@host JOIN #c dacct :Dave D"}), "dave"), json::array({"dave", "", "d@host"}));
  s.step({"@account=bacct :bob!b@host PRIVMSG #c :hi"});
  EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.findWin("#c")->users.at("bob").Account; }), "");
}

}  // namespace
}  // namespace vesk::test
