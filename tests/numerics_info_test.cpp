// Away replies, informational rows, the message of the day, ignored MONITOR replies, and how
// error replies without a handler of their own are shown.
#include <gtest/gtest.h>

#include "support/conn_harness.h"

namespace vesk::test {
namespace {


// Empties the line buffer of every window so that a later kindTexts call sees only what the next
// feed produced. The 0 it returns is a throwaway value for onNet.
void clearLines(ConnHarness& h) {
  h.onNet([](irc::Conn& c) {
    for (auto& [key, w] : c.wins) w.lines.clear();
    return 0;
  });
}

// Fetches or creates the channel window, marks it joined and makes its key the active one. Replies
// routed to the active window then land in this channel rather than in status "*". The lambda
// captures by reference, which holds because onNet is called and finished within this function.
void openActiveChannel(ConnHarness& h, const std::string& name) {
  h.onNet([&](irc::Conn& c) {
    auto& w = c.getWin(name, WinType::Channel, false);
    w.Joined = true;
    c.active = w.Key;
    return 0;
  });
}

// A 306 reply sets c.away and a 305 reply clears it. Each change also sends a "conn" event
// carrying the new flag. Both server texts appear as info lines in the active channel, in arrival
// order.
TEST(InfoReplies, AwayFlagFollowsTheServer) {
  ConnHarness h;
  h.registerAs("me");
  openActiveChannel(h, "#a");
  // Events are cleared so that each wait below can only be met by an event that came after this
  // point. The away==false wait must not be met by a connection event from registration.
  h.events->clear();
  h.feed({":s 306 me :You have been marked as being away"});
  EXPECT_TRUE(h.onNet([](irc::Conn& c) { return c.away; }));
  EXPECT_TRUE(h.events->waitFor([](const nlohmann::json& e) { return e["t"] == "conn" && e["conn"]["away"] == true; }));
  h.feed({":s 305 me :You are no longer marked as being away"});
  EXPECT_FALSE(h.onNet([](irc::Conn& c) { return c.away; }));
  EXPECT_TRUE(h.events->waitFor([](const nlohmann::json& e) { return e["t"] == "conn" && e["conn"]["away"] == false; }));
  EXPECT_EQ(h.kindTexts("#a"), (Lines{{"info", "You have been marked as being away"},
                                     {"info", "You are no longer marked as being away"}}));
}

// Where each reply lands: the active window is the channel #a, so status and active differ.
TEST(InfoReplies, RowsMotdAndIgnoredReplies) {
  // Holds one raw server line and the kind/text pairs it must add to status "*" and to the active
  // "#a". An empty list means nothing may be shown there.
  struct Case {
    std::string line;
    Lines status, active;
  };
  // WHO rows and list ends go to the active window, with the parameters from the channel on joined
  // by spaces and the trailing colon dropped. The 352 case shows this: "#a ~u host.example
  // irc.test bob H@ 0 Bob Real". The MOTD replies go to status as "motd", with the \x02 bytes
  // passed through unchanged. The three MONITOR replies show nothing in either window.
  const Case cases[] = {
      {":s 352 me #a ~u host.example irc.test bob H@ :0 Bob Real", {}, {{"info", "#a ~u host.example irc.test bob H@ 0 Bob Real"}}},
      {":s 315 me #a :End of /WHO list.", {}, {{"info", "#a End of /WHO list."}}},
      {":s 347 me #a :End of Channel Invite List", {}, {{"info", "#a End of Channel Invite List"}}},
      {":s 349 me #a :End of Channel Exception List", {}, {{"info", "#a End of Channel Exception List"}}},
      {":s 375 me :- irc.test Message of the Day -", {{"motd", "- irc.test Message of the Day -"}}, {}},
      {":s 372 me :- be \x02nice\x02", {{"motd", "- be \x02nice\x02"}}, {}},
      {":s 376 me :End of /MOTD command.", {{"motd", "End of /MOTD command."}}, {}},
      {":s 422 me :MOTD File is missing", {{"motd", "MOTD File is missing"}}, {}},
      {":s 732 me :bob,carol", {}, {}},
      {":s 733 me :End of MONITOR list", {}, {}},
      {":s 734 me 100 bob :Monitor list is full.", {}, {}},
  };
  ConnHarness h;
  h.registerAs("me");
  openActiveChannel(h, "#a");
  // One harness serves every case, so the lines are cleared before each feed; otherwise each
  // expectation would include the earlier cases' output.
  for (const auto& c : cases) {
    clearLines(h);
    h.feed({c.line});
    EXPECT_EQ(h.kindTexts("*"), c.status) << c.line;
    EXPECT_EQ(h.kindTexts("#a"), c.active) << c.line;
  }
}

// Each case gets a fresh harness because routing depends on whether the connection is registered.
// For a registered connection, join failures go to both status and the active window, 482 goes
// only to the active window, and 004 goes to status as raw.
TEST(ErrorReplies, WhereUnhandledNumericsAreShown) {
  struct Case {
    bool registered;
    std::string line;
    Lines status, active;
  };
  const Case cases[] = {
      // Join failures show in status as well as where the user is looking.
      {true, ":s 474 me #b :Cannot join channel (+b)", {{"error", "#b Cannot join channel (+b)"}},
       {{"error", "#b Cannot join channel (+b)"}}},
      {true, ":s 403 me #nope :No such channel", {{"error", "#nope No such channel"}}, {{"error", "#nope No such channel"}}},
      {true, ":s 482 me #a :You're not channel operator", {}, {{"error", "#a You're not channel operator"}}},
      {true, ":s 004 me irc.test ircd-1 iow ntk", {{"raw", "irc.test ircd-1 iow ntk"}}, {}},
      // Before registration errors stay in status, so a join failure shows there twice.
      {false, ":s 474 me #b :Cannot join channel (+b)",
       {{"error", "#b Cannot join channel (+b)"}, {"error", "#b Cannot join channel (+b)"}}, {}},
      {false, ":s 482 me #a :You're not channel operator", {{"error", "#a You're not channel operator"}}, {}},
  };
  for (const auto& c : cases) {
    ConnHarness h;
    // connect() leaves the connection unregistered, and in that state every error stays in status.
    if (c.registered) {
      h.registerAs("me");
    } else {
      h.connect();
    }
    // The channel is opened even before registration. That way an empty "#a" expectation proves
    // the error did not go to the active window.
    openActiveChannel(h, "#a");
    clearLines(h);
    h.feed({c.line});
    EXPECT_EQ(h.kindTexts("*"), c.status) << c.line;
    EXPECT_EQ(h.kindTexts("#a"), c.active) << c.line;
  }
}

// A 433 after registration is only shown: an error line "nick: text" appears in the active window
// and nothing in status. The own nick stays "me", and no other NICK is sent.
TEST(ErrorReplies, NickInUseAfterRegistrationIsOnlyReported) {
  ConnHarness h;
  h.registerAs("me");
  openActiveChannel(h, "#a");
  clearLines(h);
  h.feed({":s 433 me taken :Nickname is already in use"});
  EXPECT_EQ(h.kindTexts("#a"), (Lines{{"error", "taken: Nickname is already in use"}}));
  EXPECT_EQ(h.kindTexts("*"), Lines{});
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.Nick; }), "me");
  // rfind(..., 0) == 0 is a prefix test. Any NICK line other than "NICK me" counts as a retry, and
  // the check waits up to 100ms for one.
  EXPECT_FALSE(h.sent([](const std::string& l) { return l.rfind("NICK ", 0) == 0 && l != "NICK me"; }, 100ms));
}

}  // namespace
}  // namespace vesk::test
