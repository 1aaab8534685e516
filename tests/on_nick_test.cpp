// NICK from the server: the own nick, member lists and private-chat windows.
#include <gtest/gtest.h>

#include "support/command_session.h"

namespace vesk::test {
namespace {

using Strings = std::vector<std::string>;

// Our own rename carries our #c entry over: it is re-keyed under the new nick with its prefix and
// host kept, the old key is gone, and isMe matches the new nick in any case.
TEST(Nick, OwnNickChange) {
  CommandSession s;
  s.joinChannel();
  s.onNet([](irc::Conn& c) {  // as the NAMES reply would list us
    c.findWin("#c")->users["me"] = User{"me", "@", "m@h"};
    return 0;
  });
  // Order matters: the script event comes first, then the connection's new nick, the status line,
  // the updated member list and the channel line.
  EXPECT_EQ(s.brief({":me!m@h NICK :me2"}),
            (Strings{"sev nick", "conn me2", "line * nick: You are now known as me2", "users #c bob,carol,@me2",
                     "line #c nick <me> self: me is now known as me2"}));
  s.onNet([](irc::Conn& c) {
    EXPECT_EQ(c.Nick, "me2");
    EXPECT_TRUE(c.isMe("ME2"));
    const User& u = c.findWin("#c")->users.at("me2");
    EXPECT_EQ(u.Nick, "me2");
    EXPECT_EQ(u.Prefix, "@");
    EXPECT_EQ(u.Host, "m@h");
    EXPECT_EQ(c.findWin("#c")->users.count("me"), 0u);
    return 0;
  });
}

// Each case starts a fresh session with #c joined and its own query windows opened, so no state
// leaks between rows.
TEST(Nick, OthersAndTheirQueryWindows) {
  struct Case {
    const char* name;
    Strings queries;  // private-chat windows open before the change
    std::string nick;
    Strings events;
    Strings windows;  // keys of the non-status windows afterwards
  };
  const Case cases[] = {
      {"member with a query window", {"bob"}, ":bob!b@host NICK :robert",
       {"sev nick", "users #c carol,robert", "line #c nick <bob>: bob is now known as robert",
        "winrename bob>robert robert", "line robert nick <bob>: bob is now known as robert"},
       {"#c", "robert"}},
      // The partner's new nick has its own window: the old one stays as it is, without a line.
      {"new nick has a window", {"bob", "robert"}, ":bob!b@host NICK :robert",
       {"sev nick", "users #c carol,robert", "line #c nick <bob>: bob is now known as robert"},
       {"#c", "bob", "robert"}},
      {"change of case only", {"bob"}, ":bob!b@host NICK :Bob",
       {"sev nick", "users #c Bob,carol", "line #c nick <bob>: bob is now known as Bob",
        "winrename bob>bob Bob", "line bob nick <bob>: bob is now known as Bob"},
       {"#c", "bob"}},
      {"member without query", {}, ":carol!c@host NICK :caz",
       {"sev nick", "users #c bob,caz", "line #c nick <carol>: carol is now known as caz"}, {"#c"}},
      {"stranger with a query", {"zed"}, ":zed!z@h NICK :zz",
       {"sev nick", "winrename zed>zz zz", "line zz nick <zed>: zed is now known as zz"}, {"#c", "zz"}},
      {"stranger", {}, ":zed!z@h NICK :zz", {"sev nick"}, {"#c"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s;
    s.joinChannel();
    for (const auto& q : tc.queries) s.openQuery(q);
    EXPECT_EQ(s.brief({tc.nick}), tc.events);
    s.onNet([&](irc::Conn& c) {
      Strings keys;
      // The status window "*" is left out and keys come in the map's iteration order, which is why
      // the expected lists are sorted.
      for (const auto& [key, w] : c.wins)
        if (key != "*") keys.push_back(key);
      EXPECT_EQ(keys, tc.windows);
      // A rename must keep every window's own Key equal to the map key it is stored under.
      for (const auto& [key, w] : c.wins) EXPECT_EQ(w.Key, key);
      // Nobody else's change may touch our own nick.
      EXPECT_EQ(c.Nick, "me");
      return 0;
    });
  }
}

TEST(Nick, RenamedQueryKeepsItsHistoryAndActiveKey) {
  CommandSession s;
  s.openQuery("bob");
  s.onNet([](irc::Conn& c) {
    c.addLine(c.findWin("bob"), LineKind::Msg, "bob", "", "hello");
    // Making the query active lets the test check that the active key follows the window to its
    // new key.
    c.active = "bob";
    return 0;
  });
  s.step({":bob!b@host NICK :Robert"});
  s.onNet([](irc::Conn& c) {
    const Window* w = c.findWin("robert");
    EXPECT_NE(w, nullptr);
    EXPECT_EQ(w->Name, "Robert");
    EXPECT_EQ(w->Type, WinType::Query);
    // The key becomes the lower-case new nick while Name keeps the case sent by the server.
    EXPECT_EQ(c.active, "robert");
    return 0;
  });
  EXPECT_EQ(s.texts("robert"), (Strings{"hello", "bob is now known as Robert"}));
  // The untouched window of a nick that already had one keeps its name.
  s.openQuery("carol");
  // CAZ folds to caz, which already has a window, so carol's window is neither renamed nor given a
  // line.
  s.openQuery("caz");
  s.step({":carol!c@host NICK :CAZ"});
  EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.findWin("carol")->Name; }), "carol");
  EXPECT_TRUE(s.texts("carol").empty());
}

// The first event of a step is the script event carrying the new nick under newnick; for our own
// change it still names me as the own nick.
TEST(Nick, ScriptEvent) {
  struct Case {
    std::string line;
    nlohmann::json sev;
  };
  const Case cases[] = {
      {":bob!b@host NICK :robert",
       sevEvent("nick", "bob", "b", "host", "", "robert", false, "me", {{"newnick", "robert"}})},
      // Emitted before the own nick changes.
      {":me!m@h NICK :me2", sevEvent("nick", "me", "m", "h", "", "me2", true, "me", {{"newnick", "me2"}})},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    CommandSession s;
    s.joinChannel();
    auto events = s.step({tc.line});
    // Guards the front() call below against an empty event list.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), tc.sev);
  }
}

}  // namespace
}  // namespace vesk::test
