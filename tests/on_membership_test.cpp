// JOIN, PART, QUIT and KICK from the server: windows, member lists, lines and events.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/command_session.h"

namespace vesk::test {
namespace {

using Prep = std::function<void(irc::Conn&)>;
using Strings = std::vector<std::string>;

// One entry ignores by nick and one by mask. The "Troll" case below shows that the nick match
// ignores case.
void ignoreTrolls(config::Settings& s) { s.Ignores = {"troll", "*!*@bad.host"}; }

// A window is focused on the own JOIN only if it is new or the channel was marked in focusNext. A
// window that already existed is reused under its key "#c", but its name takes the server's
// spelling.
TEST(Join, OwnJoinFocusesOnlyNewOrRequestedWindows) {
  struct Case {
    const char* name;
    Strings before;  // server lines before the JOIN under test
    bool markFocus;  // the channel is in focusNext
    std::string join;
    Strings events;
  };
  const Case cases[] = {
      {"new window", {}, false, ":me!m@h JOIN #c",
       {"win #c focus", "win #c", "users #c ", "line #c join <me> self: Now talking in #c", "sev join"}},
      // A window left open (after a part or a reconnect) is rejoined quietly; the name follows
      // the server's spelling.
      {"existing window", {":me!m@h JOIN #c", ":me!m@h PART #c"}, false, ":me!m@h JOIN #C",
       {"win #c", "users #c ", "line #c join <me> self: Now talking in #C", "sev join"}},
      {"existing window asked for", {":me!m@h JOIN #c", ":me!m@h PART #c"}, true, ":me!m@h JOIN #C",
       {"focus #c", "win #c", "users #c ", "line #c join <me> self: Now talking in #C", "sev join"}},
      {"new window asked for", {}, true, ":me!m@h JOIN #c",
       {"win #c focus", "win #c", "users #c ", "line #c join <me> self: Now talking in #c", "sev join"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s;
    s.step(tc.before);
    // Each case plants a focus request, a stale close mark and old window state (topic, flags, one
    // member). The rejoin must reset all of these.
    s.onNet([&](irc::Conn& c) {
      if (tc.markFocus) c.focusNext.insert("#c");
      c.closingWin.insert("#c");  // a stale close mark is dropped by the rejoin
      if (auto* w = c.findWin("#c")) {
        w->Topic = "old";
        w->modesKnown = w->createdShown = true;
        w->users["x"] = User{"x", "", ""};
      }
      return 0;
    });
    // The received lines are cleared so that sentLine checks only what the JOIN triggered: a MODE
    // query for the channel.
    s.h.server.clearReceived();
    EXPECT_EQ(s.brief({tc.join}), tc.events);
    // The last two characters of the JOIN line are the channel name, "#c" or "#C".
    EXPECT_TRUE(s.h.sentLine("MODE " + tc.join.substr(tc.join.size() - 2), 0ms));
    s.onNet([&](irc::Conn& c) {
      const Window* w = c.findWin("#c");
      EXPECT_EQ(w->Name, tc.join.substr(tc.join.size() - 2));
      EXPECT_EQ(w->Type, WinType::Channel);
      EXPECT_TRUE(w->Joined);
      EXPECT_TRUE(w->users.empty());
      EXPECT_EQ(w->Topic, "");
      EXPECT_FALSE(w->modesKnown);
      EXPECT_FALSE(w->createdShown);
      EXPECT_TRUE(c.focusNext.empty());
      EXPECT_TRUE(c.closingWin.empty());
      return 0;
    });
  }
}

// An ignored user is still added to the member list, but gets no line and no script event. A join
// of someone already listed replaces their entry, dropping the +o they had.
TEST(Join, OthersJoin) {
  struct Case {
    const char* name;
    Strings before;
    std::string join;
    Strings events;
  };
  const Case cases[] = {
      {"into a channel window", {}, ":dave!d@host JOIN #c",
       {"users #c bob,carol,dave", "line #c join <dave>: dave (d@host) has joined #c", "sev join"}},
      {"no window, no events", {}, ":dave!d@host JOIN #elsewhere", {}},
      {"ignored by nick: member but silent", {}, ":Troll!t@x JOIN #c", {"users #c Troll,bob,carol"}},
      {"ignored by host", {}, ":eve!e@bad.host JOIN #c", {"users #c bob,carol,eve"}},
      // A join replaces what was known about the member, its prefixes included.
      {"rejoin replaces the entry", {":op!o@h MODE #c +o bob"}, ":bob!b2@new JOIN #c",
       {"users #c bob,carol", "line #c join <bob>: bob (b2@new) has joined #c", "sev join"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s(ignoreTrolls);
    s.joinChannel();
    s.step(tc.before);
    EXPECT_EQ(s.brief({tc.join}), tc.events);
    // Two windows, status and "#c", show that a join to an unknown channel creates no window.
    EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.wins.size(); }), 2u);
  }
  // The stored entry for bob from joinChannel keeps the nick, has no prefix and holds the host as
  // user@host.
  CommandSession s;
  s.joinChannel();
  s.onNet([](irc::Conn& c) {
    const User& bob = c.findWin("#c")->users.at("bob");
    EXPECT_EQ(bob.Nick, "bob");
    EXPECT_EQ(bob.Prefix, "");
    EXPECT_EQ(bob.Host, "b@host");
    return 0;
  });
}

// An own PART closes the window if it was marked as closing. Otherwise the window stays with an
// empty member list and a self line. A reason is shown in parentheses followed by a \x0f byte. An
// empty reason reads the same as none.
TEST(Part, OwnAndOthers) {
  struct Case {
    const char* name;
    Prep prep;
    std::string part;
    Strings events;
  };
  const Case cases[] = {
      {"own, window being closed", [](irc::Conn& c) { c.closingWin.insert("#c"); }, ":me!m@h PART #c :bye",
       {"sev part", "winclose #c"}},
      {"own, window stays", nullptr, ":me!m@h PART #c :bye",
       {"sev part", "win #c", "users #c ", "line #c part <me> self: You have left #c (bye\x0f)"}},
      {"own, no reason", nullptr, ":me!m@h PART #c",
       {"sev part", "win #c", "users #c ", "line #c part <me> self: You have left #c"}},
      {"own, empty reason", nullptr, ":me!m@h PART #c :",
       {"sev part", "win #c", "users #c ", "line #c part <me> self: You have left #c"}},
      {"other, reason", nullptr, ":bob!b@host PART #c :later",
       {"sev part", "users #c carol,troll", "line #c part: bob (b@host) has left #c (later\x0f)"}},
      {"other, no reason", nullptr, ":bob!b@host PART #c",
       {"sev part", "users #c carol,troll", "line #c part: bob (b@host) has left #c"}},
      {"other, empty reason", nullptr, ":bob!b@host PART #c :",
       {"sev part", "users #c carol,troll", "line #c part: bob (b@host) has left #c"}},
      // The script event comes before the ignore test; the line does not.
      {"ignored", nullptr, ":troll!t@x PART #c :x", {"sev part", "users #c bob,carol"}},
      {"no window", nullptr, ":me!m@h PART #elsewhere :x", {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s(ignoreTrolls);
    s.joinChannel();
    // troll joins first so the ignored case has a member to remove. This is also why "troll"
    // appears in the other cases' member lists.
    s.step({":troll!t@x JOIN #c"});
    s.onNet([&](irc::Conn& c) {
      c.active = "#c";
      if (tc.prep) tc.prep(c);
      return 0;
    });
    EXPECT_EQ(s.brief({tc.part}), tc.events);
  }
}

// The closing PART removes the window and its mark but leaves the active key untouched. A later
// plain PART keeps the window, not joined and with no members.
TEST(Part, CloseLeavesActiveAndOwnPartLeavesWindow) {
  CommandSession s;
  s.joinChannel();
  s.onNet([](irc::Conn& c) {
    c.active = "#c";
    c.closingWin.insert("#c");
    return 0;
  });
  s.step({":me!m@h PART #c :bye"});
  s.onNet([](irc::Conn& c) {
    EXPECT_EQ(c.findWin("#c"), nullptr);
    EXPECT_TRUE(c.closingWin.empty());
    EXPECT_EQ(c.active, "#c");  // the page picks the next window
    return 0;
  });

  s.joinChannel();
  s.step({":me!m@h PART #c :bye"});
  s.onNet([](irc::Conn& c) {
    const Window* w = c.findWin("#c");
    EXPECT_NE(w, nullptr);
    EXPECT_FALSE(w->Joined);
    EXPECT_TRUE(w->users.empty());
    return 0;
  });
}

// The order of per-channel events is not fixed, so both lists are sorted before comparison. Only
// the first event is checked in place.
TEST(Quit, LeavesEveryChannelAndNotesTheQuery) {
  struct Case {
    const char* name;
    std::string quit;
    Strings events;  // any order after the script event
  };
  const Case cases[] = {
      {"member of two channels with a query", ":bob!b@host QUIT :gone",
       {"sev quit", "users #c carol,troll", "line #c quit: bob (b@host) Quit (gone\x0f)", "users #d troll",
        "line #d quit: bob (b@host) Quit (gone\x0f)", "line bob quit: bob has quit (gone\x0f)"}},
      {"member of one channel, no query", ":carol!c@host QUIT :zzz",
       {"sev quit", "users #c bob,troll", "line #c quit: carol (c@host) Quit (zzz\x0f)"}},
      // Ignored: still leaves the lists and the query says so, but channels and scripts hear nothing.
      {"ignored", ":troll!t@x QUIT :bye", {"users #c bob,carol", "users #d bob", "line troll quit: troll has quit (bye\x0f)"}},
      {"stranger", ":zed!z@h QUIT :x", {"sev quit"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s(ignoreTrolls);
    s.joinChannel();
    // bob is in #c and #d, carol only in #c, and troll in both. Queries are open for bob and
    // troll.
    s.step({":troll!t@x JOIN #c", ":me!m@h JOIN #d", ":bob!b@host JOIN #d", ":troll!t@x JOIN #d"});
    s.openQuery("bob");
    s.openQuery("troll");
    Strings got = s.brief({tc.quit});
    // The ignored case sends no script event, so the check that it comes first is skipped there.
    if (tc.events.front() == "sev quit") {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.front(), "sev quit");
    }
    Strings want = tc.events;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
  }
}

// A kick of the own nick is recognised without regard to case. It adds a highlighted line to the
// channel and a copy to status, and leaves the window open but not joined.
TEST(Kick, UserAndOthers) {
  struct Case {
    const char* name;
    std::string kick;
    Strings events;
  };
  const Case cases[] = {
      {"the user", ":op!o@h KICK #c me :bye",
       {"sev kick", "win #c", "users #c ", "line #c kick <op> hl: You were kicked from #c by op (bye\x0f)",
        "line * kick: You were kicked from #c by op (bye\x0f)"}},
      {"the user, nick in other case", ":op!o@h KICK #c ME :bye",
       {"sev kick", "win #c", "users #c ", "line #c kick <op> hl: You were kicked from #c by op (bye\x0f)",
        "line * kick: You were kicked from #c by op (bye\x0f)"}},
      {"another by someone", ":op!o@h KICK #c bob :spam",
       {"sev kick", "users #c carol", "line #c kick <op>: bob was kicked by op (spam\x0f)"}},
      {"another by the user", ":me!m@h KICK #c bob :out",
       {"sev kick", "users #c carol", "line #c kick <me> self: bob was kicked by me (out\x0f)"}},
      // Kicks are shown whoever does them.
      {"by an ignored user", ":troll!t@x KICK #c carol :x",
       {"sev kick", "users #c bob", "line #c kick <troll>: carol was kicked by troll (x\x0f)"}},
      {"no window", ":op!o@h KICK #elsewhere me :bye", {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s(ignoreTrolls);
    s.joinChannel();
    EXPECT_EQ(s.brief({tc.kick}), tc.events);
  }
  CommandSession s;
  s.joinChannel();
  s.step({":op!o@h KICK #c me :bye"});
  EXPECT_FALSE(s.onNet([](irc::Conn& c) { return c.findWin("#c")->Joined; }));
}

// Every membership line sends exactly one script event. Its boolean is true in exactly the cases
// where the actor is "me".
TEST(MembershipEvents, ScriptEventsCarryEveryField) {
  struct Case {
    std::string line;
    nlohmann::json sev;
  };
  const Case cases[] = {
      {":me!m@h JOIN #e", sevEvent("join", "me", "m", "h", "#e", "", true, "me")},
      {":dave!d@host JOIN #c", sevEvent("join", "dave", "d", "host", "#c", "", false, "me")},
      {":bob!b@host PART #c :later", sevEvent("part", "bob", "b", "host", "#c", "later", false, "me")},
      {":me!m@h PART #c", sevEvent("part", "me", "m", "h", "#c", "", true, "me")},
      {":bob!b@host QUIT :gone", sevEvent("quit", "bob", "b", "host", "", "gone", false, "me")},
      {":bob!b@host QUIT", sevEvent("quit", "bob", "b", "host", "", "", false, "me")},
      {":op!o@h KICK #c bob :spam", sevEvent("kick", "op", "o", "h", "#c", "spam", false, "me", {{"victim", "bob"}})},
      {":me!m@h KICK #c bob :out", sevEvent("kick", "me", "m", "h", "#c", "out", true, "me", {{"victim", "bob"}})},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    CommandSession s;
    s.joinChannel();
    std::vector<nlohmann::json> sevs;
    for (auto& e : s.step({tc.line}))
      if (e.value("t", "") == "sev") sevs.push_back(e);
    ASSERT_EQ(sevs.size(), 1u);
    EXPECT_EQ(sevs[0], tc.sev);
  }
}

}  // namespace
}  // namespace vesk::test
