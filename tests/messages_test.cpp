// PRIVMSG and NOTICE: which window, highlight, script events, ignore.
#include <gtest/gtest.h>

#include "support/command_session.h"

namespace vesk::test {
namespace {

using Strings = std::vector<std::string>;

// One routing scenario: a raw server line and the brief event strings it must produce, compared in
// order.
struct RouteCase {
  const char* name;
  // The window that is focused when the line arrives; "*" is the key the expected lines use for
  // the status window.
  std::string active;  // key of the active window
  bool query;          // a query window for bob is open
  std::string line;
  Strings events;
};

// Runs each case on a fresh session joined to #c, so no window, mode or focus carries over from
// one case to the next.
void runRoutes(const std::vector<RouteCase>& cases) {
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s;
    s.joinChannel();
    // Gives bob operator status, which is why his lines show as "<@bob>" while carol, who has no
    // mode, shows bare.
    s.step({":irc.test MODE #c +o bob"});
    if (tc.query) s.openQuery("bob");
    // The active window is set after the query is opened, so the case's own choice is the one in
    // force when the line is fed.
    s.h.onNet([&](irc::Conn& c) { c.setActive(tc.active); });
    // The whole sequence is compared, so order counts: a PRIVMSG gives its line before its "sev"
    // event, while a private NOTICE gives "sev" first.
    EXPECT_EQ(s.brief({tc.line}), tc.events);
  }
}

// The channel name is folded ("#C" lands in #c), and "@" or "+" before a target is stripped. A
// private line opens a query named after the sender and is marked "hl". A sender without "!"
// counts as a server, goes to status and raises no script event. A CTCP query is shown in the
// active window, or in status when "*" is active, even when it was sent to a channel.
TEST(Messages, PrivmsgRouting) {
  runRoutes({
      {"channel, with the sender's mode", "*", false, ":bob!b@host PRIVMSG #c :hello",
       {"line #c msg <@bob>: hello", "sev text"}},
      {"channel, any case", "*", false, ":carol!c@host PRIVMSG #C :hi",
       {"line #c msg <carol>: hi", "sev text"}},
      {"to the channel's operators", "*", false, ":carol!c@host PRIVMSG @#c :ops only",
       {"line #c msg <carol>: ops only", "sev text"}},
      {"to voiced and up", "*", false, ":carol!c@host PRIVMSG +#c :voices",
       {"line #c msg <carol>: voices", "sev text"}},
      {"a channel without a window", "*", false, ":carol!c@host PRIVMSG #new :x",
       {"win #new", "line #new msg <carol>: x", "sev text"}},
      {"private opens a query", "*", false, ":bob!b@host PRIVMSG me :hi there",
       {"win bob", "line bob msg <bob> hl: hi there", "sev text"}},
      {"private into an open query", "#c", true, ":bob!b@host PRIVMSG me :again",
       {"line bob msg <bob> hl: again", "sev text"}},
      {"a dotted nick with a user name is a user", "*", false, ":a.b!u@h PRIVMSG me :yo",
       {"win a.b", "line a.b msg <a.b> hl: yo", "sev text"}},
      {"a server's message", "#c", false, ":irc.test PRIVMSG me :server says", {"line * msg: server says"}},
      {"action in a channel", "*", false, ":bob!b@host PRIVMSG #c :\001ACTION waves\001",
       {"line #c action <@bob>: waves", "sev action"}},
      {"private action", "*", false, ":bob!b@host PRIVMSG me :\001ACTION waves\001",
       {"win bob", "line bob action <bob> hl: waves", "sev action"}},
      {"a CTCP query shows in the active window", "#c", false, ":carol!c@host PRIVMSG me :\001VERSION\001",
       {"line #c ctcp: [carol VERSION]"}},
      {"a CTCP query with arguments", "*", false, ":carol!c@host PRIVMSG #c :\001PING 123\001",
       {"line * ctcp: [carol PING 123]"}},
      // DCC takes the request (its offers are tested with DCC); a malformed one shows nothing at all.
      {"a DCC request is no CTCP line", "*", false, ":carol!c@host PRIVMSG me :\001DCC SEND f.txt 5000\001", {}},
  });
}

// A private notice goes to the active window unless a query with the sender is open. It is marked
// "hl" except from NickServ and ChanServ. A server notice goes to status with no script event.
TEST(Messages, NoticeRouting) {
  runRoutes({
      {"channel notice", "*", false, ":bob!b@host NOTICE #c :hello all", {"line #c notice <bob>: hello all", "sev notice"}},
      {"channel notice naming us", "*", false, ":bob!b@host NOTICE #c :me: look",
       {"line #c notice <bob> hl: me: look", "sev notice"}},
      {"private notice to the active window", "#c", false, ":carol!c@host NOTICE me :psst",
       {"sev notice", "line #c notice <carol> hl: psst"}},
      {"private notice into the query", "*", true, ":bob!b@host NOTICE me :psst",
       {"sev notice", "line bob notice <bob> hl: psst"}},
      {"NickServ is not a mention", "#c", false, ":NickServ!s@services NOTICE me :You are now identified",
       {"sev notice", "line #c notice <NickServ>: You are now identified"}},
      {"nor is ChanServ", "*", false, ":ChanServ!s@services NOTICE me :Welcome",
       {"sev notice", "line * notice <ChanServ>: Welcome"}},
      {"a server notice goes to status", "#c", false, ":irc.test NOTICE me :*** Server restarting",
       {"line * notice <irc.test>: *** Server restarting"}},
  });
}

// The target field of each script event is the folded channel name for channel lines, or the
// sender's nick in its own case (Bob) for private ones. A status prefix such as "@#c" is dropped.
TEST(Messages, ScriptEventFields) {
  struct Case {
    std::string line;
    nlohmann::json sev;
  };
  const Case cases[] = {
      {":bob!b@host PRIVMSG #C :hello", sevEvent("text", "bob", "b", "host", "#c", "hello", false, "me")},
      {":Bob!b@host PRIVMSG me :hi", sevEvent("text", "Bob", "b", "host", "Bob", "hi", false, "me")},
      {":bob!b@host PRIVMSG @#c :\001ACTION nods\001", sevEvent("action", "bob", "b", "host", "#c", "nods", false, "me")},
      {":bob!b@host NOTICE me :note", sevEvent("notice", "bob", "b", "host", "bob", "note", false, "me")},
      {":bob!b@host NOTICE #c :all", sevEvent("notice", "bob", "b", "host", "#c", "all", false, "me")},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    CommandSession s;
    s.joinChannel();
    nlohmann::json got;
    // Keeps the last "sev" event of the step; if none comes, got stays null and the comparison
    // with the expected object fails.
    for (const auto& e : s.step({tc.line}))
      if (e.value("t", "") == "sev") got = e;
    EXPECT_EQ(got, tc.sev);
  }
}

// A message to a channel we never joined creates a Channel window for it, marked as not joined.
TEST(Messages, UnknownChannelWindowIsNotJoined) {
  CommandSession s;
  s.step({":carol!c@host PRIVMSG #elsewhere :x"});
  s.onNet([](irc::Conn& c) {
    const Window* w = c.findWin("#elsewhere");
    EXPECT_TRUE(w && w->Type == WinType::Channel && !w->Joined);
    return 0;
  });
}

// Uses a bare ConnHarness, which is connected but never registered, so even a private notice from
// a user counts as pre-registration traffic.
TEST(Messages, NoticeBeforeRegistrationGoesToStatus) {
  ConnHarness h;
  h.connect();
  // Private and from a user, but the connection has no nick of its own yet.
  h.feed({":bob!b@host NOTICE me :early", ":irc.test NOTICE * :*** Looking up your hostname"});
  ASSERT_TRUE(h.events->waitForLine("*", "early"));
  ASSERT_TRUE(h.events->waitForLine("*", "*** Looking up your hostname"));
  // The absence of script events is checked only after the barrier, so a late "sev" event cannot
  // slip past the loop below.
  EXPECT_TRUE(h.events->barrier());
  for (const auto& e : h.events->ofType("sev")) ADD_FAILURE() << "script event " << e.dump();
}

// Lines that lack the text or the sender are shown raw in status, with the parameters joined by
// spaces and the ":" dropped.
TEST(Messages, TooShortLinesShowRaw) {
  CommandSession s;
  s.joinChannel();
  // A target without text must not take the target for the text.
  EXPECT_EQ(s.brief({":bob!b@host PRIVMSG #c"}), (Strings{"line * raw: PRIVMSG #c"}));
  EXPECT_EQ(s.brief({"PRIVMSG #c :no sender"}), (Strings{"line * raw: PRIVMSG #c no sender"}));
}

// The own nick "me" must stand as a whole word in any case, and bold codes around it still count,
// but "meme" does not. Entries in the highlight list " ick ,, Foo" are trimmed, empty entries are
// skipped, and each one matches as a case-insensitive substring, so "nickname" and "[ick]" hit
// through "ick".
TEST(Highlight, OwnNickIsAWordHighlightWordsAreSubstrings) {
  struct Case {
    std::string text;
    bool hl;
  };
  const Case cases[] = {
      {"hello me", true},        {"ME: ping", true},         {"meme", false},
      {"\002me\002 there", true}, {"nickname", true},         {"a FOO bar", true},
      {"fo o", false},           {"nothing here", false},    {"[ick]", true},
  };
  CommandSession s([](config::Settings& st) { st.Highlights = " ick ,, Foo"; });
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    EXPECT_EQ(s.onNet([&](irc::Conn& c) { return c.highlight(tc.text); }), tc.hl);
  }
}

TEST(Highlight, BracketsAreNotFoldedInText) {
  // IRC folding makes "[" and "{" one letter in names; in text they stay apart.
  CommandSession s([](config::Settings& st) { st.Highlights = "{x}"; });
  EXPECT_FALSE(s.onNet([](irc::Conn& c) { return c.highlight("[x]"); }));
  // Case still folds in text: "{X}" matches the entry "{x}".
  EXPECT_TRUE(s.onNet([](irc::Conn& c) { return c.highlight("a {X} b"); }));
}

// Nick masks are split on CRLF and on commas with blanks. They are anchored wildcards that ignore
// case, so "xbob" fails "bo*" while "BOBBY" matches.
TEST(Highlight, NickMasks) {
  CommandSession s([](config::Settings& st) { st.HlNicks = "bo*\r\nalice, z?d"; });
  const std::pair<const char*, bool> cases[] = {
      {"bob", true}, {"BOBBY", true}, {"alice", true}, {"zed", true}, {"carol", false}, {"xbob", false}};
  for (const auto& [nick, hl] : cases) {
    SCOPED_TRACE(nick);
    EXPECT_EQ(s.onNet([&](irc::Conn& c) { return c.hlNick(nick); }), hl);
  }
  // A line from a masked nick is marked "hl" even though its text does not name us.
  s.joinChannel();
  EXPECT_EQ(s.brief({":bob!b@host PRIVMSG #c :plain words"}),
            (Strings{"line #c msg <bob> hl: plain words", "sev text"}));
}

// Each ignore form is tried against six kinds of message. The empty first entry in Ignores must
// match nobody, or every case would come out as ignored.
TEST(Ignore, IgnoredSendersCauseNothing) {
  struct Case {
    const char* name;
    std::string entry;
    std::string sender;
    bool ignored;
  };
  const Case cases[] = {
      {"bare nick from any address", "bob", "bob!any@where.else", true},
      {"bare nick in other case", "BOB", "bob!b@host", true},
      {"bare nick is not a prefix", "bob", "bobby!b@host", false},
      {"host mask", "*!*@bad.host", "eve!e@bad.host", true},
      {"host mask spares others", "*!*@bad.host", "eve!e@good.host", false},
      {"user mask", "*!troll@*", "anyone!troll@x", true},
      {"surrounding blanks", "  carol  ", "carol!c@host", true},
  };
  const std::vector<std::string> kinds = {
      "PRIVMSG #c :hello", "PRIVMSG me :private", "PRIVMSG #c :\001ACTION waves\001",
      "PRIVMSG me :\001VERSION\001", "NOTICE me :psst", "NOTICE #c :notice"};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s([&](config::Settings& st) { st.Ignores = {"", tc.entry}; },
                     [] {
                       auto t = harnessTimings();
                       // With no gap between CTCP answers and a short display delay, the VERSION
                       // reply and the shown reply fit inside the waits below.
                       t.ctcpAnswerGap = std::chrono::milliseconds(0);
                       t.ctcpShowDelay = std::chrono::milliseconds(10);
                       return t;
                     }());
    s.joinChannel();
    // Clears what joinChannel sent, so the reply check below sees only the answers to the six
    // lines.
    s.h.server.clearReceived();
    for (const auto& k : kinds) {
      SCOPED_TRACE(k);
      const auto events = s.brief({":" + tc.sender + " " + k});
      // An ignored sender must yield no event at all, and any other sender at least one.
      EXPECT_EQ(events.empty(), tc.ignored);
    }
    const auto sent = s.h.server.received();
    // Only the private VERSION query draws an outgoing NOTICE; rfind at position 0 is a prefix
    // test.
    const bool replied = std::any_of(sent.begin(), sent.end(),
                                     [](const std::string& l) { return l.rfind("NOTICE", 0) == 0; });
    EXPECT_EQ(replied, !tc.ignored);
    // A CTCP reply shows after a delay, so wait for it (or long enough for it not to come).
    s.h.feed({":" + tc.sender + " NOTICE me :\001VERSION Other 1.0\001"});
    const auto shown = s.h.events->waitFor(
        [](const nlohmann::json& e) {
          return e.value("t", "") == "line" && e["line"].value("kind", "") == "ctcp";
        },
        tc.ignored ? std::chrono::milliseconds(300) : std::chrono::seconds(5));
    EXPECT_EQ(shown.has_value(), !tc.ignored);
  }
}

}  // namespace
}  // namespace vesk::test
