// CTCP: framing, our answers and their shared rate limit, and how replies to our queries show.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "irc/ctcp.h"
#include "support/command_session.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Each text goes through irc::parseCtcp. The table pins these rules: the command is upper-cased
// ("version" gives "VERSION"), doubled \001 bytes at either end are stripped, a missing closing
// byte is tolerated, and a space with nothing after it leaves empty args. Text that does not start
// with \001, or is empty, is no CTCP at all.
TEST(CtcpFraming, CommandAndArguments) {
  struct Case {
    std::string text;
    // nullopt means the text must not parse as a CTCP.
    std::optional<irc::Ctcp> want;
  };
  const Case cases[] = {
      {"\001VERSION\001", irc::Ctcp{"VERSION", ""}},
      {"\001version\001", irc::Ctcp{"VERSION", ""}},
      {"\001PING 12 34\001", irc::Ctcp{"PING", "12 34"}},
      {"\001\001ACTION waves\001\001", irc::Ctcp{"ACTION", "waves"}},
      {"\001ACTION waves", irc::Ctcp{"ACTION", "waves"}},  // no closing byte
      {"\001ACTION \001", irc::Ctcp{"ACTION", ""}},
      {"\001\001", irc::Ctcp{"", ""}},
      {"hello \001VERSION\001", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& tc : cases) {
    // Tags any failure with the input text, so a failing row can be told apart from the others in
    // the loop.
    SCOPED_TRACE(tc.text);
    auto got = irc::parseCtcp(tc.text);
    // Presence is asserted first, so when got is set the dereferences of want below never touch an
    // empty optional.
    ASSERT_EQ(got.has_value(), tc.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->command, tc.want->command);
    EXPECT_EQ(got->args, tc.want->args);
  }
}

// A space always follows the command, even when the text is empty. Every \001 in the text is
// removed, so "1\001\001DCC SEND ..." stays inside the one frame instead of opening a second CTCP.
TEST(CtcpFraming, ReplyLineCarriesNoDelimiterFromTheText) {
  EXPECT_EQ(irc::ctcpReplyLine("bob", "VERSION", ""), "NOTICE bob :\001VERSION \001");
  EXPECT_EQ(irc::ctcpReplyLine("bob", "PING", "1\001\001DCC SEND x 1 2 3"), "NOTICE bob :\001PING 1DCC SEND x 1 2 3\001");
}

// Starts from the harness defaults and changes only the gap between our CTCP answers; 0 ms lets
// every query in a test be answered.
irc::Timings answerTimings(std::chrono::milliseconds gap) {
  auto t = harnessTimings();
  t.ctcpAnswerGap = gap;
  return t;
}

// The NOTICE lines the client sent while the given server lines were handled.
Strings noticesFor(CommandSession& s, const Strings& lines) {
  // Clearing first means only lines sent while these server lines were handled are counted; the
  // rfind(..., 0) check below keeps those that begin with NOTICE.
  s.h.server.clearReceived();
  s.step(lines);
  Strings out;
  for (const auto& l : s.h.server.received())
    if (l.rfind("NOTICE", 0) == 0) out.push_back(l);
  return out;
}

// Every query goes to the same session as a private message from bob and must draw exactly one
// NOTICE whose whole text matches the pattern. The gap is 0 ms, so earlier answers never hold back
// later ones.
TEST(CtcpAnswers, ReplyTable) {
  struct Case {
    std::string query;
    std::string reply;  // a regular expression
  };
  const Case cases[] = {
      {"PING 1700000000123", "NOTICE bob :\001PING 1700000000123\001"},
      {"PING", "NOTICE bob :\001PING \001"},
      {"TIME", "NOTICE bob :\001TIME \\w{3} \\w{3} \\d{1,2} \\d\\d:\\d\\d:\\d\\d \\d{4}\001"},
      {"VERSION",
       "NOTICE bob :\001VERSION Vesk 1\\.8\\.1 - Fernwick Internet Relay Chat - https://vesk\\.fernwick\\.net/ "
       "\\(written by the Vesk developers\\)\001"},
      {"version", "NOTICE bob :\001VERSION Vesk 1\\.8\\.1 .*\001"},
      {"SOURCE", "NOTICE bob :\001SOURCE https://vesk\\.fernwick\\.net/\001"},
      {"FINGER", "NOTICE bob :\001FINGER finger text\001"},
      {"USERINFO", "NOTICE bob :\001USERINFO Real Name\001"},  // falls back to the real name
      {"CLIENTINFO", "NOTICE bob :\001CLIENTINFO ACTION CLIENTINFO DCC FINGER PING SOURCE TIME USERINFO VERSION\001"},
      // An echoed payload cannot end our reply early and carry a second CTCP.
      {"PING x\001\001DCC SEND evil 1 2 3", "NOTICE bob :\001PING xDCC SEND evil 1 2 3\001"},
      // NUL never reaches the wire, whoever wrote it.
      {std::string("PING a\0b", 8), "NOTICE bob :\001PING ab\001"},
  };
  // The finger text comes back without its surrounding spaces, and a USERINFO of only a space
  // counts as unset, which the table shows by expecting the real name instead.
  CommandSession s(
      [](config::Settings& st) {
        st.CtcpFinger = "  finger text ";
        st.CtcpUserinfo = " ";
        st.Realname = "Real Name";
      },
      answerTimings(0ms));
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    auto got = noticesFor(s, {":bob!b@host PRIVMSG me :\001" + tc.query + "\001"});
    ASSERT_EQ(got.size(), 1u);
    // regex_match needs the whole line to match, so any text after the closing \001 fails the
    // case.
    EXPECT_TRUE(std::regex_match(got[0], std::regex(tc.reply))) << got[0];
  }
  // A command outside the CLIENTINFO list draws no NOTICE at all.
  EXPECT_EQ(noticesFor(s, {":bob!b@host PRIVMSG me :\001FOO bar\001"}), Strings{});
}

// With a 60 s gap the limit is shared across senders, targets and commands. Only bob's VERSION,
// the first query, is answered; carol's channel query and dave's TIME get nothing.
TEST(CtcpAnswers, OneAnswerPerGapWhoeverAsks) {
  CommandSession s(nullptr, answerTimings(60s));
  const auto first = noticesFor(s, {":bob!b@host PRIVMSG me :\001VERSION\001", ":carol!c@host PRIVMSG #c :\001VERSION\001",
                                    ":dave!d@host PRIVMSG me :\001TIME\001"});
  ASSERT_EQ(first.size(), 1u);
  // rfind with position 0 only finds the prefix at the start, so this checks that the answer went
  // to bob and is a VERSION reply.
  EXPECT_EQ(first[0].rfind("NOTICE bob :\001VERSION ", 0), 0u);
  // The unanswered queries still show.
  const auto texts = s.texts("*");
  // Only the last three lines of the "*" window are compared, so lines left there by session setup
  // don't matter.
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(Strings(texts.end() - 3, texts.end()), (Strings{"[bob VERSION]", "[carol VERSION]", "[dave TIME]"}));
}

// FOO gets no answer but still starts the 60 s gap, so the VERSION query right after it is not
// answered either.
TEST(CtcpAnswers, AnUnansweredCommandStillUsesTheGap) {
  CommandSession s(nullptr, answerTimings(60s));
  EXPECT_EQ(noticesFor(s, {":bob!b@host PRIVMSG me :\001FOO\001", ":bob!b@host PRIVMSG me :\001VERSION\001"}), Strings{});
}

TEST(CtcpAnswers, AnsweredAgainAfterTheGap) {
  // A 300 ms gap against the 400 ms sleep below leaves 100 ms of margin for the second SOURCE to
  // be answered.
  CommandSession s(nullptr, answerTimings(300ms));
  EXPECT_EQ(noticesFor(s, {":bob!b@host PRIVMSG me :\001SOURCE\001"}).size(), 1u);
  std::this_thread::sleep_for(400ms);  // time must pass; nothing waits on the client here
  EXPECT_EQ(noticesFor(s, {":bob!b@host PRIVMSG me :\001SOURCE\001"}).size(), 1u);
}

// Replies to our queries wait 300 ms before they show, so replies that come close together can
// merge. A reply already shown for the same nick and command is dropped for 3 s.
irc::Timings replyTimings() {
  auto t = harnessTimings();
  t.ctcpShowDelay = 300ms;
  t.ctcpRepeatGap = 3s;
  return t;
}

// json value() gives "" for a missing field, so events of other types, or lines of other kinds,
// never match.
bool isCtcpLine(const nlohmann::json& e) {
  return e.value("t", "") == "line" && e["line"].value("kind", "") == "ctcp";
}

// Three VERSION replies arrive within the show delay and make one line, which shows the second
// reply's text, not the first. BOB in upper case counts as the same nick as bob.
TEST(CtcpReplies, RepliesCloseTogetherShowAsOneLine) {
  CommandSession s(nullptr, replyTimings());
  s.joinChannel();
  s.h.onNet([&](irc::Conn& c) { c.setActive("#c"); });
  s.h.feed({":bob!b@host NOTICE me :\001VERSION SomeBouncer 2.0\001",
            ":bob!b@host NOTICE me :\001VERSION Vesk 1.8.1 - here\001",
            ":BOB!b@host NOTICE me :\001VERSION vesk too\001"});
  s.h.onNet([&](irc::Conn& c) { c.setActive("*"); });  // the line goes where the user was when the first reply came
  auto shown = s.h.events->waitFor(isCtcpLine);
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["key"], "#c");
  EXPECT_EQ((*shown)["line"]["text"], "[bob VERSION reply]: Vesk 1.8.1 - here");
  // The 3 s repeat gap is measured from here, the moment the merged line was seen.
  const auto shownAt = std::chrono::steady_clock::now();

  // Soon after: dropped. A different command or nick is a different reply.
  s.h.feed({":bob!b@host NOTICE me :\001VERSION SomeBouncer 2.0\001", ":carol!c@host NOTICE me :\001VERSION X\001"});
  // Only carol's reply shows, because bob's repeat falls inside the gap. Waiting 600 ms, twice the
  // show delay, then confirms that no further ctcp line comes.
  shown = s.h.events->waitFor(isCtcpLine);
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["line"]["text"], "[carol VERSION reply]: X");
  EXPECT_FALSE(s.h.events->waitFor(isCtcpLine, 600ms));

  // After the repeat gap: shown again.
  std::this_thread::sleep_until(shownAt + replyTimings().ctcpRepeatGap + 100ms);
  // By now 3.1 s have passed since the first line, so this reply from bob is new and shows.
  s.h.feed({":bob!b@host NOTICE me :\001VERSION Again 3.0\001"});
  shown = s.h.events->waitFor(isCtcpLine);
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["line"]["text"], "[bob VERSION reply]: Again 3.0");
}

// Neither reply names the client, so the first one received is shown. With no active window set,
// the line goes to "*".
TEST(CtcpReplies, WithoutAMentionOfVeskTheFirstReplyStays) {
  CommandSession s(nullptr, replyTimings());
  s.h.feed({":bob!b@host NOTICE me :\001VERSION First\001", ":bob!b@host NOTICE me :\001VERSION Second\001"});
  auto shown = s.h.events->waitFor(isCtcpLine);
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["line"]["text"], "[bob VERSION reply]: First");
  EXPECT_EQ((*shown)["key"], "*");
}

// bob echoes a millisecond timestamp from 1500 ms ago, so his line gives the delay in seconds with
// two decimals, at least 1.50. Replies that are not a number, or are negative, show their text as
// sent.
TEST(CtcpReplies, PingReplyShowsTheDelay) {
  CommandSession s(nullptr, replyTimings());
  const int64_t sent = nowMillis() - 1500;
  s.h.feed({":bob!b@host NOTICE me :\001PING " + std::to_string(sent) + "\001",
            ":carol!c@host NOTICE me :\001PING not-a-number\001", ":dave!d@host NOTICE me :\001PING -5\001"});
  std::map<std::string, std::string> texts;
  for (int i = 0; i < 3; ++i) {
    auto shown = s.h.events->waitFor(isCtcpLine);
    ASSERT_TRUE(shown);
    const std::string t = (*shown)["line"]["text"];
    // The nick is taken from between "[" and the first space, so "[bob PING reply]: ..." gives
    // "bob". The map lets the three lines arrive in any order.
    texts[t.substr(1, t.find(' ') - 1)] = t;
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_match(texts["bob"], m, std::regex(R"(\[bob PING reply\]: (\d+\.\d\d) seconds)")))
      << texts["bob"];
  // 1.5 is only a lower bound, because time spent in the test adds to the delay.
  EXPECT_GE(std::stod(m[1]), 1.5);
  EXPECT_EQ(texts["carol"], "[carol PING reply]: not-a-number");
  EXPECT_EQ(texts["dave"], "[dave PING reply]: -5");
}

// With a zero repeat gap, bob's entry is already old when carol's reply shows, so ctcpDone keeps
// only her key, which is the nick and the command joined by a space.
TEST(CtcpReplies, OnlyRecentRepliesAreRemembered) {
  auto t = replyTimings();
  t.ctcpRepeatGap = 0ms;  // every earlier reply is old by the time the next one shows
  CommandSession s(nullptr, t);
  s.h.feed({":bob!b@host NOTICE me :\001VERSION One\001"});
  ASSERT_TRUE(s.h.events->waitFor(isCtcpLine));
  s.h.feed({":carol!c@host NOTICE me :\001VERSION Two\001"});
  ASSERT_TRUE(s.h.events->waitFor(isCtcpLine));
  const auto keys = s.onNet([](irc::Conn& c) {
    Strings out;
    for (const auto& [key, at] : c.ctcpDone) out.push_back(key);
    return out;
  });
  EXPECT_EQ(keys, Strings{"carol VERSION"});
}

// A 60 s show delay keeps bob's reply pending. Disconnect must empty ctcpPend, so the reply can
// never show after its connection is gone.
TEST(CtcpReplies, PendingRepliesDoNotOutliveTheConnection) {
  auto t = replyTimings();
  t.ctcpShowDelay = 60s;  // never shown while this connection lasts
  CommandSession s(nullptr, t);
  s.h.feed({":bob!b@host NOTICE me :\001VERSION Old\001"});
  EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.ctcpPend.size(); }), 1u);
  s.h.conn->Disconnect("bye");
  EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.ctcpPend.size(); }), 0u);
}

}  // namespace
}  // namespace vesk::test
