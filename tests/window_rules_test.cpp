// Window rules: line caps and byte bounds, finding windows by name, the active window, closing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "base/case_map.h"
#include "support/conn_harness.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

// A line text that tells its number, padded to `size` bytes.
std::string numbered(int i, size_t size = 0) {
  // Zero-padding to six digits keeps numbers distinct and comparable as text, e.g. numbered(7, 10)
  // gives "000007....".
  std::string s = fmt::format("{:06d}", i);
  // Padding happens only when size exceeds six, so the default size 0 leaves the bare number.
  if (s.size() < size) s.append(size - s.size(), '.');
  return s;
}

// The lines go in on the connection's side through onNet, from and to both inclusive, all as
// messages from bob; the window for key must already exist.
void addLines(ConnHarness& h, const std::string& key, int from, int to, size_t size = 0) {
  h.onNet([&](irc::Conn& c) {
    for (int i = from; i <= to; ++i) c.addLine(c.findWin(key), LineKind::Msg, "bob", "", numbered(i, size));
    return 0;
  });
}

// Joined is set directly on the window that getWin returns, so tests can fake a joined channel
// without any server traffic.
Window& openWin(irc::Conn& c, const std::string& name, WinType type, bool joined = false) {
  auto& w = c.getWin(name, type, false);
  w.Joined = joined;
  return w;
}

// At 1500 lines nothing is dropped; the 1501st line drops the oldest 300 at once, leaving 1501 -
// 300 = 1201 lines that start at number 301.
TEST(WindowRules, TheOldest300LinesGoPast1500) {
  ConnHarness h;
  h.onNet([](irc::Conn& c) { return &openWin(c, "bob", WinType::Query); });
  addLines(h, "bob", 1, 1500);
  auto texts = h.texts("bob");
  ASSERT_EQ(texts.size(), 1500u);
  EXPECT_EQ(texts.front(), numbered(1));
  addLines(h, "bob", 1501, 1501);
  texts = h.texts("bob");
  ASSERT_EQ(texts.size(), 1201u);
  EXPECT_EQ(texts.front(), numbered(301));
  EXPECT_EQ(texts.back(), numbered(1501));
  // The list grows again from there.
  addLines(h, "bob", 1502, 1600);
  // 1201 + 99 = 1300 stays under the cap, so no trimming happens.
  EXPECT_EQ(h.texts("bob").size(), 1300u);
}

// A query takes the requested case as its new name and is announced as a "win" event without
// focus; the key keeps the old lowercase form. Asking with the same case, or asking for a channel,
// changes nothing and sends no event.
TEST(WindowRules, FindingAWindowByAnotherCaseOfItsName) {
  struct Case {
    std::string existing;
    WinType type;
    std::string requested;
    std::string name;  // afterwards
    bool announced;
  };
  const Case cases[] = {
      {"bob", WinType::Query, "Bob", "Bob", true},
      {"bob", WinType::Query, "bob", "bob", false},
      {"#chan", WinType::Channel, "#Chan", "#chan", false},
  };
  for (const auto& tc : cases) {
    ConnHarness h;
    h.onNet([&](irc::Conn& c) { return &openWin(c, tc.existing, tc.type); });
    // Clearing first means only events caused by the getWin call below are counted.
    h.events->clear();
    auto* got = h.onNet([&](irc::Conn& c) { return &c.getWin(tc.requested, tc.type, false); });
    ASSERT_TRUE(h.events->barrier());
    h.onNet([&](irc::Conn& c) {
      // Looking up the old lowercase key must give the very same object, so no second window was
      // made.
      EXPECT_EQ(got, c.findWin(lower(tc.existing))) << tc.requested;
      EXPECT_EQ(got->Name, tc.name) << tc.requested;
      EXPECT_EQ(got->Type, tc.type) << tc.requested;
      // Two windows means the status window plus the one opened above.
      EXPECT_EQ(c.wins.size(), 2u) << tc.requested;
      return 0;
    });
    auto wins = h.events->ofType("win");
    if (tc.announced) {
      ASSERT_EQ(wins.size(), 1u) << tc.requested;
      EXPECT_EQ(wins[0]["win"]["name"], tc.name);
      EXPECT_EQ(wins[0]["win"]["key"], lower(tc.existing));
      EXPECT_EQ(wins[0]["focus"], false);
    } else {
      EXPECT_TRUE(wins.empty()) << tc.requested;
    }
  }
}

// Keys match exactly: "#A" does not reach "#a", and an unknown or empty key leaves "bob" active.
// The status key "*" is accepted.
TEST(WindowRules, SetActiveNeedsTheExactKeyOfAWindow) {
  struct Case {
    std::string key;
    std::string active;  // afterwards
  };
  const Case cases[] = {{"#a", "#a"}, {"#nope", "bob"}, {"#A", "bob"}, {"", "bob"}, {"*", "*"}};
  for (const auto& tc : cases) {
    ConnHarness h;
    h.onNet([](irc::Conn& c) {
      openWin(c, "#a", WinType::Channel);
      openWin(c, "bob", WinType::Query);
      c.active = "bob";
      return 0;
    });
    h.onNet([&](irc::Conn& c) { c.setActive(tc.key); });
    EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.active; }), tc.active) << tc.key;
  }
}

// The window count stays at kMaxWindows through the flood. The status window and the active query
// "a" survive although "a" is the oldest, and the least recently active query goes.
TEST(WindowRules, ACrowdOfNewNicksClosesTheQuietestWindowsNotStatusOrTheActive) {
  ConnHarness h(config::Network{}, [](config::Settings& s) { s.Logging = true; });
  h.registerAs("me");
  h.feed({":a!u@h PRIVMSG me :first"});  // the oldest query, kept in view
  h.onNet([](irc::Conn& c) {
    c.active = "a";
    return 0;
  });
  std::vector<std::string> flood;
  for (size_t i = 0; i < kMaxWindows + 20; ++i) flood.push_back(fmt::format(":n{}!u@h PRIVMSG me :hi", i));
  h.feed(flood);
  // With n0 active again, n1 becomes the least recently active query and the one to close.
  h.feed({":n0!u@h PRIVMSG me :n0 again"});  // the quietest now is n1
  h.onNet([](irc::Conn& c) {
    EXPECT_EQ(c.wins.size(), kMaxWindows);
    EXPECT_TRUE(c.findWin("*"));
    EXPECT_TRUE(c.findWin("a"));
    EXPECT_FALSE(c.findWin("n1"));
    EXPECT_TRUE(c.findWin(fmt::format("n{}", kMaxWindows + 19)));
    return 0;
  });
  // Closed windows keep their logs.
  bool kept = false;
  // Logging is on for this harness, so the log file of the closed window must still be found
  // somewhere under its directory.
  for (const auto& e : std::filesystem::recursive_directory_iterator(h.dir.path()))
    kept = kept || e.path().filename() == "n1.log";
  EXPECT_TRUE(kept);
}

// A server cannot make each member or window hold a name of its longest line.
TEST(WindowRules, NamesLongerThanTheBoundAreNoMembersWindowsOrRenames) {
  ConnHarness h;
  h.registerAs("me");
  // One byte over the bound is rejected, while a name exactly at the bound must be accepted.
  const std::string huge(kMaxNickBytes + 1, 'x');
  const std::string longest(kMaxNickBytes, 'y');
  // In the names reply, "bob!u@" plus huge is rejected as a whole token although bob is short. The
  // later PRIVMSG, JOIN and NICK from or to huge must open no query, add no member and rename no
  // one.
  h.feed({":me!u@h JOIN #c", ":srv 353 me = #c :@alice " + huge + " bob!u@" + huge + " " + longest,
          ":srv 366 me #c :End", ":" + huge + "!u@h PRIVMSG me :hi", ":" + huge + "!u@h JOIN #c",
          ":alice!u@h NICK :" + huge});
  h.onNet([&](irc::Conn& c) {
    const Window* w = c.findWin("#c");
    // alice is held without her "@" prefix, and the rejected NICK left her name as it was.
    EXPECT_TRUE(w && w->users.count("alice") && w->users.count(longest));
    EXPECT_TRUE(w && !w->users.count(huge) && !w->users.count("bob"));
    EXPECT_EQ(c.findWin(huge), nullptr);
    return 0;
  });
}

// Status is never removed. A joined channel sends PART only while connected, using the window's
// own case and the PartMsg setting. Closing the active window makes status active. A key in
// another case matches nothing.
TEST(WindowRules, ClosingWindows) {
  struct Case {
    std::string what;
    bool connected;
    std::string name;  // window to open, empty for none
    WinType type;
    bool joined;
    std::string key;  // key to close
    std::string active;  // active window before
    std::string part;    // line sent, empty for none
    bool removed;
    std::string activeAfter;
  };
  const Case cases[] = {
      {"status", true, "", WinType::Status, false, "*", "*", "", false, "*"},
      {"joined channel, connected", true, "#Chan", WinType::Channel, true, "#chan", "*",
       "PART #Chan :parting words", true, "*"},
      {"joined channel, not connected", false, "#Chan", WinType::Channel, true, "#chan", "*", "", true, "*"},
      {"channel not joined", true, "#Chan", WinType::Channel, false, "#chan", "*", "", true, "*"},
      {"query, active", true, "Bob", WinType::Query, false, "bob", "bob", "", true, "*"},
      {"channel, another window active", false, "#Chan", WinType::Channel, false, "#chan", "bob2", "",
       true, "bob2"},
      {"key in another case", true, "#Chan", WinType::Channel, true, "#CHAN", "#chan", "", false, "#chan"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    ConnHarness h(config::Network{}, [](config::Settings& s) { s.PartMsg = "parting words"; });
    if (tc.connected) {
      h.registerAs("me");
      // The comment's point matters here: any PART counted below can only come from closeWindow.
      h.feed({":irc.test 422 me :MOTD File is missing"});  // the after-welcome joins are done
    }
    h.onNet([&](irc::Conn& c) {
      if (!tc.name.empty()) openWin(c, tc.name, tc.type, tc.joined);
      // bob2 always exists, so the "another window active" case has a real window to keep active.
      openWin(c, "bob2", WinType::Query);
      c.active = tc.active;
      return 0;
    });
    h.events->clear();
    h.onNet([&](irc::Conn& c) { c.closeWindow(tc.key); });
    if (tc.connected) h.feed({});  // anything sent has arrived
    ASSERT_TRUE(h.events->barrier());

    std::vector<std::string> parts;
    // Only lines that start with "PART " are counted; rfind at position 0 is a prefix test.
    for (const auto& l : h.server.received())
      if (l.rfind("PART ", 0) == 0) parts.push_back(l);
    EXPECT_EQ(parts, tc.part.empty() ? std::vector<std::string>{} : std::vector<std::string>{tc.part});
    h.onNet([&](irc::Conn& c) {
      // A key stays in closingWin exactly when a PART went out, even though the window itself is
      // already removed.
      EXPECT_EQ(c.closingWin.count(lower(tc.key)) > 0, !tc.part.empty());
      EXPECT_EQ(c.findWin(lower(tc.key)) == nullptr, tc.removed);
      EXPECT_EQ(c.active, tc.activeAfter);
      EXPECT_TRUE(c.findWin("*"));
      return 0;
    });
    auto closes = h.events->ofType("winclose");
    if (tc.removed) {
      ASSERT_EQ(closes.size(), 1u);
      // The event carries the key as it was passed to closeWindow, with the connection id "c1".
      EXPECT_EQ(closes[0]["key"], tc.key);
      EXPECT_EQ(closes[0]["cid"], "c1");
    } else {
      EXPECT_TRUE(closes.empty());
    }
  }
}

TEST(WindowRules, ACutLineHoldsOnlyItsCutSize) {
  // 600 held lines of 1 MiB from a hostile peer must not keep 600 MiB alive.
  const std::string cut = boundedText(std::string(1 << 20, 'a'));
  EXPECT_EQ(cut.size(), kMaxLineText + std::string_view(kCutMark).size());
  // A capacity under twice the limit shows that the cut copy did not keep the 1 MiB buffer behind
  // it.
  EXPECT_LT(cut.capacity(), 2 * kMaxLineText);
}

// A character that would cross the limit is dropped whole, so the stored text may be shorter than
// the limit. Example: a is limit - 1 bytes and the two-byte character would need limit + 1, so
// only a and the mark remain.
TEST(WindowRules, OverlongTextIsCutOnACharacterBoundaryAndMarked) {
  const std::string a(kMaxLineText - 1, 'a');  // one byte short of the limit
  const std::string mark = kCutMark;
  struct Case {
    std::string what;
    std::string text;
    std::string stored;
  };
  const Case cases[] = {
      {"exactly at the limit", a + "b", a + "b"},
      {"one byte over", a + "bc", a + "b" + mark},
      {"two-byte character across the limit", a + "\xc3\xa9z", a + mark},
      {"three-byte character across the limit", a.substr(1) + "\xe2\x82\xac", a.substr(1) + mark},
      {"four-byte character across the limit", a.substr(2) + "\xf0\x9f\x98\x80", a.substr(2) + mark},
      {"character ending at the limit", a.substr(1) + "\xc3\xa9" + "tail", a.substr(1) + "\xc3\xa9" + mark},
  };
  // A single harness serves all cases, so back() is always the line just added.
  ConnHarness h;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    h.onNet([&](irc::Conn& c) {
      c.sline(LineKind::Info, tc.text);
      return 0;
    });
    EXPECT_EQ(h.texts("*").back(), tc.stored);
    auto ev = h.events->waitForType("line");
    ASSERT_TRUE(ev);
    EXPECT_EQ((*ev)["line"]["text"], tc.stored);
  }
}

TEST(WindowRules, OverlongTextFromTheServerIsCut) {
  ConnHarness h;
  h.registerAs("me");
  // An unknown command is shown whole as a raw line: the longest text a server can place.
  const std::string text = "FOO " + std::string(3 * kMaxLineText, 'x');
  h.feed({":irc.test " + text});
  // The cut counts the whole raw text, "FOO " included, then appends the mark.
  const std::string stored = text.substr(0, kMaxLineText) + kCutMark;
  EXPECT_EQ(h.texts("*").back(), stored);
  EXPECT_TRUE(h.events->waitForLine("*", stored));
}

// Budget trimming works apart from the line cap: 600 lines of 8000 bytes are far below 1500 lines
// but over the byte budget.
TEST(WindowRules, AWindowOverItsByteBudgetLosesItsOldestLines) {
  ConnHarness h;
  h.onNet([](irc::Conn& c) { return &openWin(c, "bob", WinType::Query); });
  const size_t size = 8000;
  const int n = 600;  // 4.8 MB of text, well under the line cap
  // Integer division gives how many equal 8000-byte lines fit in the budget.
  const size_t keep = kWindowBudget / size;
  addLines(h, "bob", 1, n, size);
  h.onNet([&](irc::Conn& c) {
    const auto& w = *c.findWin("bob");
    EXPECT_EQ(w.lines.size(), keep);
    EXPECT_EQ(w.lines.front().Text, numbered(n - static_cast<int>(keep) + 1, size));
    EXPECT_EQ(w.lines.back().Text, numbered(n, size));
    size_t bytes = 0;
    for (const auto& l : w.lines) bytes += l.Text.size();
    // lineBytes must equal the sum of the held texts, so any trimming has to subtract exactly what
    // it removes.
    EXPECT_EQ(w.lineBytes, bytes);
    EXPECT_LE(w.lineBytes, kWindowBudget);
    return 0;
  });
  // Short lines after long ones: only as many old lines go as the budget needs.
  addLines(h, "bob", n + 1, n + 1, size / 2);
  h.onNet([&](irc::Conn& c) {
    const auto& w = *c.findWin("bob");
    EXPECT_LE(w.lineBytes, kWindowBudget);
    // The lower bound shows that only as many old lines are dropped as needed: the room left after
    // trimming is less than one 8000-byte line.
    EXPECT_GE(w.lineBytes, kWindowBudget - size);
    return 0;
  });
}

}  // namespace
}  // namespace vesk::test
