// Channel information replies: modes, URL, creation time, topic, invites and NAMES.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/env_var.h"
#include "base/case_map.h"
#include "support/conn_harness.h"

namespace vesk::test {
namespace {


// A channel window as an own JOIN leaves it: joined, nothing shown yet.
void freshChannel(ConnHarness& h, const std::string& name, bool joined = true) {
  // Erases the window by its folded key, so getWin builds a new one with no lines, users or modes,
  // and then sets only Joined.
  h.onNet([&](irc::Conn& c) {
    c.wins.erase(lower(name));
    c.getWin(name, WinType::Channel, false).Joined = joined;
    return 0;
  });
}

// The client is registered as "me" with #other active, so lines aimed at the active window can be
// told apart from those in #a and in status.
class ChannelReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dates are shown in local time.
    test::setEnv("TZ", "UTC");
    tzset();
    h.registerAs("me");
    freshChannel(h, "#other");
    h.onNet([](irc::Conn& c) {
      c.active = "#other";
      return 0;
    });
  }

  // Fresh #a, empty #other and status; feeds the lines.
  void run(const std::vector<std::string>& lines) {
    freshChannel(h, "#a");
    h.onNet([](irc::Conn& c) {
      // Clears every window's lines, so kindTexts reports only what this case's lines added.
      for (auto& [key, w] : c.wins) w.lines.clear();
      return 0;
    });
    h.feed(lines);
  }

  ConnHarness h;
};

// Replies about #a go into #a. For the unknown #zz, replies 324, 332 and 353 go to the active
// window with the name prefixed, while 328, 329 and 333 are dropped. Repeats show once, even a 324
// whose modes changed. A time that will not parse is shown as given and a missing one as empty, a
// topic gets \x0f appended, and a lone 366 shows nothing.
TEST_F(ChannelReplies, WhereEachReplyIsShown) {
  struct Case {
    std::vector<std::string> lines;
    Lines chan, active;  // new lines in #a and in the active window #other
  };
  const Case cases[] = {
      {{":s 324 me #a +nt"}, {{"mode", "Channel modes: +nt"}}, {}},
      {{":s 324 me #A +nt", ":s 324 me #a +ntk key"}, {{"mode", "Channel modes: +nt"}}, {}},
      {{":s 324 me #zz +nt"}, {}, {{"mode", "#zz modes: +nt"}}},
      {{":s 324 me #zz"}, {}, {{"mode", "#zz modes: "}}},
      {{":s 328 me #a :https://a.example/"}, {{"info", "Channel URL: https://a.example/"}}, {}},
      {{":s 328 me #zz :https://a.example/"}, {}, {}},
      {{":s 329 me #a 1700000000", ":s 329 me #a 1700000000"},
       {{"info", "Channel created on Tue Nov 14 22:13:20 2023"}}, {}},
      {{":s 329 me #a yesterday"}, {{"info", "Channel created on yesterday"}}, {}},
      {{":s 329 me #zz 1700000000"}, {}, {}},
      {{":s 332 me #a :hello \x02world"}, {{"topic", "Topic is 'hello \x02world\x0f'"}}, {}},
      {{":s 332 me #zz :hello"}, {}, {{"topic", "#zz topic: hello"}}},
      {{":s 333 me #a alice!al@host 1700000000"}, {{"topic", "Set by alice on Tue Nov 14 22:13:20 2023"}}, {}},
      {{":s 333 me #a irc.test 1700000000"}, {{"topic", "Set by irc.test on Tue Nov 14 22:13:20 2023"}}, {}},
      {{":s 333 me #a !odd!u@h 1700000000"}, {{"topic", "Set by !odd!u@h on Tue Nov 14 22:13:20 2023"}}, {}},
      {{":s 333 me #a alice"}, {{"topic", "Set by alice on "}}, {}},
      {{":s 333 me #zz alice 1700000000"}, {}, {}},
      {{":s 341 me bob #a"}, {}, {{"info", "Invited bob to #a"}}},
      {{":s 353 me = #zz :@alice bob"}, {}, {{"info", "Users on #zz: @alice bob"}}},
      {{":s 366 me #a :End of /NAMES list."}, {}, {}},
  };
  for (const auto& c : cases) {
    run(c.lines);
    EXPECT_EQ(h.kindTexts("#a"), c.chan) << c.lines.front();
    EXPECT_EQ(h.kindTexts("#other"), c.active) << c.lines.front();
    // Status never receives a line for any of these replies.
    EXPECT_EQ(h.kindTexts("*"), Lines{}) << c.lines.front();
  }
}

// Each 324 raises its own "win" event without taking focus, even though only one line is shown,
// and the stored Modes is the last one.
TEST_F(ChannelReplies, ModesAreKeptAndAnnouncedEachTime) {
  run({});
  h.events->clear();
  h.feed({":s 324 me #a +nt", ":s 324 me #a +ntk key"});
  for (const char* modes : {"+nt", "+ntk key"}) {
    auto ev = h.events->waitFor([&](const nlohmann::json& e) {
      return e["t"] == "win" && e["win"]["key"] == "#a" && e["win"]["modes"] == modes;
    });
    ASSERT_TRUE(ev) << modes;
    EXPECT_EQ((*ev)["focus"], false);
  }
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.findWin("#a")->Modes; }), "+ntk key");
  EXPECT_EQ(h.kindTexts("#a").size(), 1u);
}

TEST_F(ChannelReplies, TopicIsKeptAndAnnounced) {
  run({});
  h.events->clear();
  h.feed({":s 332 me #a :new topic"});
  // A 332 for a known channel stores the topic and raises a "win" event that does not take focus.
  auto ev = h.events->waitFor([](const nlohmann::json& e) {
    return e["t"] == "win" && e["win"]["key"] == "#a" && e["win"]["topic"] == "new topic";
  });
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["focus"], false);
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.findWin("#a")->Topic; }), "new topic");
}

// Every event emitted so far has reached the capture once this marker line has.
void settle(ConnHarness& h) {
  // The marker reply 341 shows a line in #other; once that line has arrived, every earlier event
  // has reached the capture.
  h.feed({":s 341 me settled #x"});
  ASSERT_TRUE(h.events->waitForLine("#other", "Invited settled to #x"));
}

nlohmann::json usersOf(ConnHarness& h, const std::string& key) {
  // Dereferences findWin directly, so the window must exist.
  return h.onNet([&](irc::Conn& c) { return events::userList(*c.findWin(key)); });
}

// A 353 sets the names flag while the listing runs and replaces the old members, "old" among them.
// Prefix sets are kept in "@+" order, "!x" stays a nick, the host after "!" is stored, a lone "@"
// and doubled blanks are dropped, "#A" folds to #a, and the list comes out sorted. The single
// "users" event comes only at 366, which also clears the flag.
TEST_F(ChannelReplies, NamesReplaceTheMemberListAndAreAnnouncedAtTheEnd) {
  run({});
  h.onNet([](irc::Conn& c) {
    c.findWin("#a")->users["old"] = User{"old", "@", "o@h"};
    return 0;
  });
  h.events->clear();
  h.feed({":s 353 me = #a :@+alice!a@host !x +@carol bob!b@h2 ~dave @",
          ":s 353 me = #A :eve  frank!f@h"});
  EXPECT_TRUE(h.onNet([](irc::Conn& c) { return c.findWin("#a")->names; }));
  // Nothing announced before the end of the listing.
  settle(h);
  EXPECT_TRUE(h.events->ofType("users").empty());
  h.feed({":s 366 me #a :End of /NAMES list."});
  const auto want = nlohmann::json::parse(R"([
    ["!x", "", ""], ["alice", "@+", "a@host"], ["bob", "", "b@h2"], ["carol", "@+", ""],
    ["dave", "~", ""], ["eve", "", ""], ["frank", "", "f@h"]])");
  auto ev = h.events->waitForType("users");
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["key"], "#a");
  EXPECT_EQ((*ev)["users"], want);
  EXPECT_EQ(usersOf(h, "#a"), want);
  EXPECT_FALSE(h.onNet([](irc::Conn& c) { return c.findWin("#a")->names; }));
  EXPECT_EQ(h.kindTexts("#a"), Lines{});
  EXPECT_EQ(h.kindTexts("*"), Lines{});

  // A later listing starts over; a stray 366 announces nothing.
  h.feed({":s 353 me = #a :@me zed", ":s 366 me #a :End", ":s 366 me #a :End"});
  EXPECT_EQ(usersOf(h, "#a"), nlohmann::json::parse(R"([["me","@",""],["zed","",""]])"));
  settle(h);
  EXPECT_EQ(h.events->ofType("users").size(), 2u);
}

// For a channel we are not in, or a query, NAMES only shows a line in the active window, leaves
// the member list and the names flag alone.
TEST_F(ChannelReplies, NamesForWindowsWeAreNotInShowALine) {
  struct Case {
    std::string name;
    WinType type;
    bool joined;
  };
  const Case cases[] = {{"#a", WinType::Channel, false}, {"bob", WinType::Query, true}};
  for (const auto& c : cases) {
    run({});
    h.onNet([&](irc::Conn& conn) {
      conn.wins.erase(c.name);
      auto& w = conn.getWin(c.name, c.type, false);
      w.Joined = c.joined;
      w.users["old"] = User{"old", "", ""};
      return 0;
    });
    h.feed({":s 353 me = " + c.name + " :@alice", ":s 366 me " + c.name + " :End"});
    EXPECT_EQ(h.kindTexts("#other"), (Lines{{"info", "Users on " + c.name + ": @alice"}})) << c.name;
    EXPECT_EQ(usersOf(h, c.name), nlohmann::json::parse(R"([["old","",""]])")) << c.name;
    EXPECT_FALSE(h.onNet([&](irc::Conn& conn) { return conn.findWin(c.name)->names; })) << c.name;
  }
}

}  // namespace
}  // namespace vesk::test
