// chathistory: what a window missed comes from the server on join and after a reconnect, without
// the lines it holds, with a mark where lines may still be missing; "load older" puts earlier
// lines on top; a server without it is never asked.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "config/atomic_file.h"
#include "irc/chathistory.h"
#include "irc/tags.h"
#include "support/command_session.h"

namespace vesk::test {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kCaps = "draft/chathistory batch server-time message-tags";

std::string stamp(int second) { return fmt::format("2020-01-01T00:00:{:02}.000Z", second); }

// A message the server kept, as a line of batch `ref`.
std::string kept(const std::string& ref, const std::string& id, int second, const std::string& from,
                 const std::string& text, const std::string& target = "#c") {
  return fmt::format("@batch={};msgid={};time={} :{}!u@host PRIVMSG {} :{}", ref, id, stamp(second), from, target, text);
}

// "replay #c top news: msg <bob> hi | gap Some messages may be missing" (error after " ! ").
std::string replaySummary(const nlohmann::json& e) {
  std::string s = "replay " + e.value("key", "");
  if (e.value("top", false)) s += " top";
  if (e.value("news", false)) s += " news";
  s += ":";
  bool first = true;
  for (const auto& l : e["lines"]) {
    s += first ? " " : " | ";
    first = false;
    s += l.value("kind", "") + (l.contains("nick") ? " <" + l.value("nick", "") + ">" : "") + " " + l.value("text", "");
  }
  if (e.contains("error")) s += " ! " + e.value("error", "");
  return s;
}

// The step's events in short form, replays included.
Strings briefly(CommandSession& s, const Strings& lines) {
  Strings out;
  for (const auto& e : s.step(lines)) out.push_back(e.value("t", "") == "replay" ? replaySummary(e) : summary(e));
  return out;
}

std::string logOf(CommandSession& s, const std::string& file) {
  return config::readWholeFile(s.h.dir.path() / "logs" / "Test" / file).value_or("");
}

std::optional<std::string> older(CommandSession& s, const std::string& key) {
  return s.onNet([&](irc::Conn& c) { return irc::loadOlder(c, key); });
}

TEST(ChatHistory, ServerTimesRoundTrip) {
  for (int64_t t : {int64_t{0}, int64_t{1577836801000}, int64_t{1319042451620}, int64_t{4102444799999}})
    EXPECT_EQ(irc::parseServerTime(irc::formatServerTime(t)), t) << irc::formatServerTime(t);
  EXPECT_EQ(irc::formatServerTime(1319042451620), "2011-10-19T16:40:51.620Z");
}

TEST(ChatHistory, JoinFetchesWhatWasMissedWithoutRepeats) {
  CommandSession s([](config::Settings& st) { st.Logging = true; }, harnessTimings(), kCaps);
  s.step({":irc.test 005 me CHATHISTORY=3 :are supported"});
  // A window that held nothing gets the latest lines: shown, neither news nor logged.
  s.joinChannel();
  ASSERT_TRUE(s.h.sentLine("CHATHISTORY LATEST #c * 3"));
  EXPECT_EQ(briefly(s, {":irc.test BATCH +a chathistory #c", kept("a", "m0", 1, "carol", "before we came"),
                        kept("a", "m0", 1, "carol", "before we came"), ":irc.test BATCH -a"}),
            Strings{"replay #c: msg <carol> before we came"});
  s.step({"@msgid=m1;time=" + stamp(5) + " :bob!b@host PRIVMSG #c :live"});
  s.step({":me!m@h PART #c"});
  // Back in: only what came after the newest line held, at most the server's limit.
  s.step({":me!m@h JOIN #c"});
  ASSERT_TRUE(s.h.sentLine("CHATHISTORY AFTER #c timestamp=" + stamp(5) + " 3"));
  // The line held is dropped, so is a repeat; as many as asked for came, so older ones may be
  // missing: the mark goes before them.
  EXPECT_EQ(briefly(s, {":irc.test BATCH +b chathistory #c", kept("b", "m1", 5, "bob", "live"),
                        kept("b", "m2", 7, "bob", "while away"), kept("b", "m2", 7, "bob", "while away"),
                        ":irc.test BATCH -b"}),
            Strings{"replay #c news: gap Some messages may be missing | msg <bob> while away"});
  const Strings texts = s.texts("#c");
  EXPECT_EQ(Strings(texts.end() - 3, texts.end()), (Strings{"Now talking in #c", irc::kGapText, "while away"}));
  // Missed lines are logged once; the context of the first join and the mark are not.
  const std::string log = logOf(s, "#c.log");
  EXPECT_NE(log.find("<bob> live"), std::string::npos);
  EXPECT_NE(log.find("<bob> while away"), std::string::npos);
  EXPECT_EQ(log.find("before we came"), std::string::npos);
  EXPECT_EQ(log.find(irc::kGapText), std::string::npos);
}

TEST(ChatHistory, AnAnswerShortOfTheLimitMarksNoGap) {
  CommandSession s(nullptr, harnessTimings(), kCaps);
  s.joinChannel();
  ASSERT_TRUE(s.h.sentLine("CHATHISTORY LATEST #c * 1500"));  // no limit given: the window's cap
  s.step({":irc.test BATCH +a chathistory #c", ":irc.test BATCH -a",
          "@msgid=m1;time=" + stamp(5) + " :bob!b@host PRIVMSG #c :live", ":me!m@h PART #c", ":me!m@h JOIN #c"});
  ASSERT_TRUE(s.h.sentLine("CHATHISTORY AFTER #c timestamp=" + stamp(5) + " 1500"));
  EXPECT_EQ(briefly(s, {":irc.test BATCH +b chathistory #c", kept("b", "m2", 6, "bob", "\001ACTION waves\001"),
                        ":irc.test BATCH -b"}),
            Strings{"replay #c news: action <bob> waves"});
}

// Our lines in #c and a private chat with bob, a "load older" in flight, then the link is lost
// and comes back; the rejoin is answered.
Strings reconnect(CommandSession& s, const std::string& caps) {
  s.joinChannel();
  s.step({"@msgid=m1;time=" + stamp(5) + " :bob!b@host PRIVMSG #c :live", "@time=" + stamp(6) + " :bob!b@host PRIVMSG me :psst"});
  const bool history = !caps.empty();
  if (history) {
    EXPECT_EQ(older(s, "#c"), std::nullopt);
  }
  s.h.server.clearReceived();
  s.h.server.closeClient();
  if (history) {
    EXPECT_TRUE(s.h.events->waitFor([](const nlohmann::json& e) {
      return e.value("t", "") == "replay" && e.value("top", false) && e.value("error", "") == "Disconnected";
    })) << "the load in flight ends";
  }
  EXPECT_TRUE(s.h.events->waitForLine("*", "Connection closed"));
  s.h.registerAs("me", caps);
  s.onNet([](irc::Conn& c) {
    c.afterWelcome();
    return 0;
  });
  EXPECT_TRUE(s.h.sentLine("JOIN #c"));
  s.step({":me!m@h JOIN #c"});
  EXPECT_TRUE(s.h.sentLine("MODE #c"));  // sent after any request of the join
  Strings asked;
  for (const auto& l : s.h.server.received())
    if (l.starts_with("CHATHISTORY")) asked.push_back(l);
  return asked;
}

TEST(ChatHistory, AReconnectAsksAfterTheLastLineHeld) {
  CommandSession s(nullptr, harnessTimings(), kCaps);
  const Strings asked = reconnect(s, kCaps);
  EXPECT_EQ(asked, (Strings{"CHATHISTORY AFTER bob timestamp=" + stamp(6) + " 1500",
                            "CHATHISTORY AFTER #c timestamp=" + stamp(5) + " 1500"}));
  for (const char* key : {"#c", "bob"}) {
    const Strings texts = s.texts(key);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), irc::kGapText), 0) << key;
  }
  // The private chat's answer goes to its window.
  EXPECT_EQ(briefly(s, {":irc.test BATCH +q chathistory bob", kept("q", "p2", 8, "bob", "still there?", "me"),
                        kept("q", "p3", 9, "me", "yes", "bob"), ":irc.test BATCH -q"}),
            Strings{"replay bob news: msg <bob> still there? | msg <me> yes"});
}

TEST(ChatHistory, AReconnectWithoutItMarksTheGap) {
  CommandSession s;
  EXPECT_EQ(reconnect(s, ""), Strings{});
  Strings texts = s.texts("#c");
  EXPECT_EQ(Strings(texts.end() - 3, texts.end()), (Strings{"Disconnected", irc::kGapText, "Now talking in #c"}));
  texts = s.texts("bob");
  EXPECT_EQ(texts.back(), irc::kGapText);
  EXPECT_EQ(older(s, "#c"), "The server keeps no history for this connection");
}

TEST(ChatHistory, NeverAskedForWithoutWhatItStandsOn) {
  // Offered without batch: not requested, and never used.
  CommandSession s(nullptr, harnessTimings(), "draft/chathistory server-time message-tags");
  const auto req = s.h.sent([](const std::string& l) { return l.starts_with("CAP REQ"); });
  ASSERT_TRUE(req);
  EXPECT_EQ(req->find("chathistory"), std::string::npos) << *req;
  s.joinChannel();
  EXPECT_TRUE(s.h.sentLine("MODE #c"));
  for (const auto& l : s.h.server.received()) EXPECT_FALSE(l.starts_with("CHATHISTORY")) << l;
  EXPECT_FALSE(s.onNet([](irc::Conn& c) { return c.info().chathistory; }));
}

TEST(ChatHistory, LoadOlderPutsLinesOnTopInOrder) {
  CommandSession s(nullptr, harnessTimings(), kCaps);
  s.joinChannel();
  s.step({":irc.test BATCH +a chathistory #c", ":irc.test BATCH -a",
          "@msgid=m10;time=" + stamp(10) + " :bob!b@host PRIVMSG #c :ten"});
  EXPECT_TRUE(s.onNet([](irc::Conn& c) { return c.info().chathistory; }));
  const int64_t firstId = s.onNet([](irc::Conn& c) { return c.findWin("#c")->lines.front().ID; });
  EXPECT_EQ(older(s, "#c"), std::nullopt);
  EXPECT_EQ(older(s, "#c"), std::nullopt);  // one request at a time per window
  ASSERT_TRUE(s.h.sentLine("CHATHISTORY BEFORE #c timestamp=" + stamp(10) + " 100"));
  const auto got = s.step({":irc.test BATCH +o chathistory #c", kept("o", "m8", 8, "carol", "eight"),
                           kept("o", "m9", 9, "bob", "nine"), kept("o", "m10", 10, "bob", "ten"), ":irc.test BATCH -o"});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(replaySummary(got[0]), "replay #c top: msg <carol> eight | msg <bob> nine");
  const auto& ids = got[0]["lines"];
  EXPECT_LT(ids[0]["id"].get<int64_t>(), ids[1]["id"].get<int64_t>());
  EXPECT_LT(ids[1]["id"].get<int64_t>(), firstId);
  EXPECT_EQ(s.texts("#c").front(), "eight");
  EXPECT_EQ(s.texts("#c")[1], "nine");
  int requests = 0;
  for (const auto& l : s.h.server.received()) requests += l.starts_with("CHATHISTORY BEFORE");
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(got[0]["before"], firstId) << "the line they go before";
  // A page holding only the newest lines gets those the window holds before its first, with no
  // request to the server.
  s.h.server.clearReceived();
  const int64_t tenId = s.onNet([](irc::Conn& c) { return c.findWin("#c")->lines.back().ID; });
  EXPECT_EQ(s.onNet([&](irc::Conn& c) { return irc::loadOlder(c, "#c", tenId); }), std::nullopt);
  const auto held = s.step({});
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["before"], tenId);
  EXPECT_EQ(held[0]["lines"].size(), 5u);  // eight, nine, our join and two more
  EXPECT_EQ(held[0]["lines"][0]["text"], "eight");
  for (const auto& l : s.h.server.received()) EXPECT_FALSE(l.starts_with("CHATHISTORY")) << l;
  // Next time, before the oldest line held; nothing more is an empty answer.
  EXPECT_EQ(older(s, "#c"), std::nullopt);
  ASSERT_TRUE(s.h.sentLine("CHATHISTORY BEFORE #c timestamp=" + stamp(8) + " 100"));
  EXPECT_EQ(briefly(s, {":irc.test BATCH +p chathistory #c", ":irc.test BATCH -p"}), Strings{"replay #c top:"});
}

TEST(ChatHistory, AFailureIsShownAndEndsTheLoad) {
  CommandSession s(nullptr, harnessTimings(), kCaps);
  s.joinChannel();
  s.step({":irc.test BATCH +a chathistory #c", ":irc.test BATCH -a"});
  EXPECT_EQ(older(s, "#c"), std::nullopt);
  ASSERT_TRUE(s.h.sent([](const std::string& l) { return l.starts_with("CHATHISTORY BEFORE #c timestamp="); }));
  EXPECT_EQ(briefly(s, {":irc.test FAIL CHATHISTORY MESSAGE_ERROR BEFORE #c :Messages could not be retrieved"}),
            (Strings{"line #c error: History not available: Messages could not be retrieved (MESSAGE_ERROR)",
                     "replay #c top: ! Messages could not be retrieved (MESSAGE_ERROR)"}));
  // Nothing waits any more: the next load is sent.
  s.h.server.clearReceived();
  EXPECT_EQ(older(s, "#c"), std::nullopt);
  EXPECT_TRUE(s.h.sent([](const std::string& l) { return l.starts_with("CHATHISTORY BEFORE #c"); }));
  s.step({":irc.test BATCH +b chathistory #c", ":irc.test BATCH -b"});
  // With nothing asked for, a FAIL is shown as any other.
  const Strings shown = briefly(s, {":irc.test FAIL CHATHISTORY UNKNOWN_COMMAND FOO :Unknown command"});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].ends_with("error: Unknown command (CHATHISTORY UNKNOWN_COMMAND)")) << shown[0];
}

TEST(ChatHistory, OlderLinesStayWithinTheWindowsCaps) {
  struct Case {
    const char* name;
    size_t held, heldBytes, older, olderBytes;
    size_t in;  // how many of the older lines go in
  };
  const Case cases[] = {
      {"room for all", 10, 10, 5, 10, 5},
      {"one line short of the cap", kMaxLines - 1, 10, 3, 10, 1},
      {"full", kMaxLines, 10, 3, 10, 0},
      {"the byte budget", 1, kWindowBudget / 2, 3, kWindowBudget / 3, 1},
  };
  for (const auto& c : cases) {
    Window w;
    auto line = [](int64_t id, size_t bytes, char ch) {
      Line l;
      l.ID = id;
      l.Text = std::string(bytes, ch);
      l.MsgID = ch + std::to_string(id);
      return l;
    };
    for (size_t i = 0; i < c.held; ++i) w.push(line(100 + int64_t(i), c.heldBytes, 'h'));
    std::vector<Line> older;
    for (size_t i = 0; i < c.older; ++i) older.push_back(line(int64_t(i), c.olderBytes, 'o'));
    EXPECT_EQ(w.prepend(older), c.in) << c.name;
    ASSERT_EQ(older.size(), c.in) << c.name;
    EXPECT_EQ(w.lines.size(), c.held + c.in) << c.name;
    if (c.in) {
      // The newest of them went in, in order, before the lines held.
      EXPECT_EQ(w.lines.front().ID, int64_t(c.older - c.in)) << c.name;
      EXPECT_EQ(w.lines[c.in - 1].ID, int64_t(c.older - 1)) << c.name;
      EXPECT_TRUE(w.msgIDs.count("o" + std::to_string(c.older - 1))) << c.name;
    }
    EXPECT_LE(w.lineBytes, kWindowBudget) << c.name;
  }
}

}  // namespace
}  // namespace vesk::test
