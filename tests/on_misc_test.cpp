// TOPIC, INVITE, WALLOPS, ERROR, CHGHOST, the dropped commands and unknown ones.
#include <gtest/gtest.h>

#include "support/command_session.h"

namespace vesk::test {
namespace {

using Strings = std::vector<std::string>;

// The active window is set per case because invites to us follow it. Invite-notify for another
// user shows only in a channel we hold, with no script event. Only the own SETNAME shows, in
// status. CHGHOST shows nothing. An unknown command goes to status as raw, with its parameters
// joined.
TEST(ServerCommands, LinesAndEvents) {
  struct Case {
    const char* name;
    std::string active;  // key of the active window
    std::string line;
    Strings events;
  };
  const Case cases[] = {
      {"topic", "*", ":bob!b@host TOPIC #c :new topic",
       {"win #c", "sev topic", "line #c topic <bob>: bob changes topic to 'new topic\x0f'"}},
      {"own topic", "*", ":me!m@h TOPIC #C :mine",
       {"win #c", "sev topic", "line #c topic <me> self: me changes topic to 'mine\x0f'"}},
      {"topic cleared", "*", ":bob!b@host TOPIC #c :", {"win #c", "sev topic", "line #c topic <bob>: bob changes topic to '\x0f'"}},
      {"topic without window", "*", ":bob!b@host TOPIC #elsewhere :x", {}},
      {"invite to status", "*", ":bob!b@host INVITE me :#secret",
       {"sev invite", "line * info: bob (b@host) invites you to join #secret"}},
      {"invite to the active window", "#c", ":bob!b@host INVITE me #secret",
       {"sev invite", "line #c info: bob (b@host) invites you to join #secret"}},
      // invite-notify: someone else was invited to a channel we are on.
      {"invite of another", "*", ":bob!b@host INVITE carol #C", {"line #c info <bob>: bob invited carol into the channel"}},
      {"invite of another elsewhere", "*", ":bob!b@host INVITE carol #other", {}},
      {"own new real name", "#c", ":me!m@h SETNAME :Real Me", {"line * info: Your real name is now Real Me"}},
      {"a member's new real name", "#c", ":bob!b@host SETNAME :Bob B", {}},
      {"wallops", "#c", ":op!o@h WALLOPS :server going down", {"line * notice: WALLOPS from op: server going down"}},
      {"error", "#c", "ERROR :Closing link: (me@h) [Quit: bye]",
       {"line * error: Closing link: Closing link: (me@h) [Quit: bye]"}},
      {"chghost", "*", ":bob!b@host CHGHOST newb new.host", {}},
      {"unknown command", "#c", ":irc.test FOO a :b c", {"line * raw: FOO a b c"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s;
    s.joinChannel();
    s.h.onNet([&](irc::Conn& c) { c.setActive(tc.active); });
    EXPECT_EQ(s.brief({tc.line}), tc.events);
  }
}

// SETNAME from a query partner shows in that query, matched without regard to case, using the
// sender's spelling.
TEST(ServerCommands, SetnameShowsInThePartnersQuery) {
  CommandSession s;
  s.openQuery("bob");
  EXPECT_EQ(s.brief({":Bob!b@host SETNAME :Bob B"}),
            std::vector<std::string>{"line bob info <Bob>: Bob changed their real name to Bob B"});
}

// The first event of a TOPIC is the window update, which already carries the new topic. The topic
// is also stored on the window.
TEST(ServerCommands, TopicIsStored) {
  CommandSession s;
  s.joinChannel();
  auto events = s.step({":bob!b@host TOPIC #c :new topic"});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0]["win"]["topic"], "new topic");
  EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.findWin("#c")->Topic; }), "new topic");
}

// CHGHOST matches the nick without regard to case and updates its host in every channel. Other
// members keep their hosts.
TEST(ServerCommands, ChghostUpdatesEveryMemberEntry) {
  CommandSession s;
  s.joinChannel();
  s.step({":me!m@h JOIN #d", ":bob!b@host JOIN #d"});
  s.step({":BOB!b@host CHGHOST newb new.host"});
  s.onNet([](irc::Conn& c) {
    EXPECT_EQ(c.findWin("#c")->users.at("bob").Host, "newb@new.host");
    EXPECT_EQ(c.findWin("#d")->users.at("bob").Host, "newb@new.host");
    EXPECT_EQ(c.findWin("#c")->users.at("carol").Host, "c@host");
    return 0;
  });
}

// The script event target is the window's own name, "#Chan", whatever case the line used. For
// INVITE, the channel is both the target and the text.
TEST(ServerCommands, ScriptEvents) {
  struct Case {
    std::string line;
    nlohmann::json sev;
  };
  const Case cases[] = {
      // The target is the window's name, whatever case the server used.
      {":bob!b@host TOPIC #CHAN :hello", sevEvent("topic", "bob", "b", "host", "#Chan", "hello", false, "me")},
      {":me!m@h TOPIC #chan :mine", sevEvent("topic", "me", "m", "h", "#Chan", "mine", true, "me")},
      {":bob!b@host INVITE me :#secret", sevEvent("invite", "bob", "b", "host", "#secret", "#secret", false, "me")},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    CommandSession s;
    s.step({":me!m@h JOIN #Chan"});
    std::vector<nlohmann::json> sevs;
    for (auto& e : s.step({tc.line}))
      if (e.value("t", "") == "sev") sevs.push_back(e);
    ASSERT_EQ(sevs.size(), 1u);
    EXPECT_EQ(sevs[0], tc.sev);
  }
}

// The server's farewell is shown before the connection's own end-of-connection report.
TEST(ServerCommands, ErrorThenClose) {
  // After the server's ERROR and the close, the next status line is the "Connection closed" error.
  // The connection ends up Disconnected and no longer registered.
  CommandSession s;
  s.h.server.send("ERROR :Closing link: (me@h) [Killed]");
  s.h.server.closeClient();
  ASSERT_TRUE(s.h.events->waitForLine("*", "Closing link: Closing link: (me@h) [Killed]"));
  auto next = s.h.events->waitFor([](const nlohmann::json& e) {
    return e.value("t", "") == "line" && e.value("key", "") == "*";
  });
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)["line"]["kind"], "error");
  EXPECT_EQ((*next)["line"]["text"], "Connection closed");
  EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.State; }), ConnState::Disconnected);
  EXPECT_FALSE(s.onNet([](irc::Conn& c) { return c.registered; }));
}

}  // namespace
}  // namespace vesk::test
