// The indexed history: log lines taken apart, the index made from the logs and fed live, its
// search with filters and pages, the lines around a hit, a rebuild, a damaged file, and the
// endpoints on a real process with a real connection.
#include "history/index.h"
#include "history/index_db.h"
#include "history/log_line.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/app_harness.h"
#include "support/conn_harness.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;
using history::Entry;
using history::Index;
using history::Query;

// Creates logs/<net>/ under the data directory and appends each line to <win>.log with a CRLF
// ending. Opening in append mode lets a later call extend a log the fixture already wrote, as the
// queue-room test does with #cpp.
void writeLog(const fs::path& dataDir, const std::string& net, const std::string& win,
              const std::vector<std::string>& lines) {
  fs::create_directories(dataDir / "logs" / net);
  std::ofstream out(dataDir / "logs" / net / (win + ".log"), std::ios::binary | std::ios::app);
  for (const auto& l : lines) out << l << "\r\n";
}

// Returns the file's bytes unchanged (binary mode, so CRLFs survive); used to compare a set-aside
// index and a log before and after.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The hits' texts, marks shown as [ ].
std::vector<std::string> texts(const history::Result& r) {
  std::vector<std::string> out;
  for (const auto& h : r.hits) {
    std::string t = h.text;
    // Each kMarkOn byte becomes '[' and each kMarkOff byte becomes ']'; every other byte is kept,
    // so the expectations below can show where the match was marked.
    for (char& c : t) c = c == history::kMarkOn ? '[' : c == history::kMarkOff ? ']' : c;
    out.push_back(t);
  }
  return out;
}

// A query with only the search text set; every filter and the page settings keep their defaults.
Query query(std::string text) {
  Query q;
  q.text = std::move(text);
  return q;
}

TEST(HistoryLogLine, TakesTheLogFormsApart) {
  struct Case {
    const char* line;
    bool ok;
    const char* prefix;
    const char* nick;
    const char* text;
  };
  // Every line starts with a bracketed "YYYY-MM-DD HH:MM:SS" time. The prefix is "<nick>" (mode
  // sign dropped from nick), "-nick-" or "*" (nick left empty), or absent, leaving the whole rest
  // as text. A shorter time, no time, or month 13 is rejected.
  const Case cases[] = {
      {"[2026-03-01 10:00:00] <@alice> hello there", true, "<@alice>", "alice", "hello there"},
      {"[2026-03-01 10:00:00] <bob> ", true, "<bob>", "bob", ""},
      {"[2026-03-01 10:00:00] -NickServ- You are identified", true, "-NickServ-", "NickServ", "You are identified"},
      {"[2026-03-01 10:00:00] * alice waves", true, "*", "", "alice waves"},
      {"[2026-03-01 10:00:00] odd line", true, "", "", "odd line"},
      {"[2026-03-01 10:00] <a> short time", false, "", "", ""},
      {"no time at all", false, "", "", ""},
      {"[2026-13-01 10:00:00] <a> month 13", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto p = history::parseLogLine(c.line);
    // ASSERT rather than EXPECT so that a rejected line never reaches the dereferences of p below.
    ASSERT_EQ(p.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p->prefix, c.prefix);
    EXPECT_EQ(p->nick, c.nick);
    EXPECT_EQ(p->text, c.text);
    // The log line comes back whole from what the index keeps.
    EXPECT_EQ(history::logText(p->secs, p->prefix, p->text), c.line);
  }
  // Times before 1970 (negative seconds) parse and print back unchanged.
  EXPECT_EQ(history::timeText(*history::parseTime("1969-12-31 23:59:59")), "1969-12-31 23:59:59");
  // A date alone parses as that day's midnight: one second after 2026-03-01 23:59:59.
  EXPECT_EQ(*history::parseTime("2026-03-02") - *history::parseTime("2026-03-01 23:59:59"), 1);
}

// Each test gets a fresh directory with six log lines in three windows over two networks (four in
// Libera #cpp, one in OFTC alice, one in OFTC status), which is why a full build reports 6 lines.
class HistoryIndex : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    writeLog(dir.path(), "Libera", "#cpp",
             {"[2026-03-01 10:00:00] <@alice> the index is fast",
              "[2026-03-01 10:00:05] <bob> grep is slow on big logs",
              "[2026-03-02 09:00:00] * bob waves at the index",
              "[2026-03-03 12:00:00] <carol> indexing every line"});
    writeLog(dir.path(), "OFTC", "alice", {"[2026-03-02 08:00:00] <alice> the index in a query"});
    writeLog(dir.path(), "OFTC", "status", {"[2026-03-01 07:00:00] * Connecting to irc.oftc.net (6697)"});
  }
};

// start(true) builds from the logs and waitIdle blocks until the index thread has nothing left to
// do.
TEST_F(HistoryIndex, MadeFromTheLogsOnFirstStartAndSearchedNewestFirst) {
  Index idx(dir.path());
  idx.start(true);
  idx.waitIdle();
  EXPECT_FALSE(idx.status().rebuilding);
  EXPECT_EQ(idx.status().lines, 6);
  // Only whole words match: "indexing" is left out. The three hits come newest first (03-02 09:00,
  // 03-02 08:00, 03-01 10:00).
  auto r = idx.search(query("index"));
  ASSERT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(texts(r), (std::vector<std::string>{"bob waves at the [index]", "the [index] in a query",
                                                "the [index] is fast"}));
  // ASSERT the count before hits[1] and hits[2] are indexed.
  ASSERT_EQ(r.hits.size(), 3u);
  EXPECT_EQ(r.hits[1].network, "OFTC");
  EXPECT_EQ(r.hits[1].window, "alice");
  EXPECT_EQ(r.hits[1].time, "2026-03-02 08:00:00");
  EXPECT_EQ(r.hits[1].nick, "alice");
  // The prefix keeps the "@" while the nick (checked in the parser test) does not.
  EXPECT_EQ(r.hits[2].prefix, "<@alice>");
  // Zero means no further page.
  EXPECT_EQ(r.next, 0);

  // Prefixes and phrases.
  EXPECT_EQ(texts(idx.search(query("index*"))).size(), 4u);
  // A quoted phrase matches as a run of words and is marked as one span.
  EXPECT_EQ(texts(idx.search(query("\"slow on big\""))),
            (std::vector<std::string>{"grep is [slow on big] logs"}));
}

TEST_F(HistoryIndex, FiltersNarrowTheHits) {
  Index idx(dir.path());
  idx.start(true);
  idx.waitIdle();
  struct Case {
    const char* what;
    Query q;
    std::vector<std::string> want;
  };
  // Each case starts from "index*" (four hits) and changes one or more filters.
  auto q = [](auto change) {
    Query out = query("index*");
    change(out);
    return out;
  };
  // Network, window and nick filters ignore case ("oftc", "#CPP", "Alice"). "to" keeps the whole
  // of its day: the 10:00:00 line on 03-01 is in. from = to selects a single day. An unknown
  // network gives no hits and no error.
  const Case cases[] = {
      {"network", q([](Query& x) { x.network = "oftc"; }), {"the [index] in a query"}},
      {"window", q([](Query& x) { x.window = "#CPP"; }),
       {"[indexing] every line", "bob waves at the [index]", "the [index] is fast"}},
      {"nick", q([](Query& x) { x.nick = "Alice"; }), {"the [index] in a query", "the [index] is fast"}},
      {"from", q([](Query& x) { x.from = "2026-03-02"; }),
       {"[indexing] every line", "bob waves at the [index]", "the [index] in a query"}},
      {"to", q([](Query& x) { x.to = "2026-03-01"; }), {"the [index] is fast"}},
      {"one day", q([](Query& x) { x.from = x.to = "2026-03-02"; }),
       {"bob waves at the [index]", "the [index] in a query"}},
      {"all together", q([](Query& x) { x.network = "Libera"; x.window = "#cpp"; x.nick = "carol"; x.from = "2026-03-03"; }),
       {"[indexing] every line"}},
      {"nothing", q([](Query& x) { x.network = "EFnet"; }), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = idx.search(c.q);
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(texts(r), c.want);
  }
  Query bad = query("index");
  bad.from = "March";
  // A date not in YYYY-MM-DD form is reported in the error and not searched.
  EXPECT_EQ(idx.search(bad).error, "The start date must read YYYY-MM-DD.");
}

TEST_F(HistoryIndex, PagesFollowOneAnother) {
  Index idx(dir.path());
  idx.start(true);
  idx.waitIdle();
  Query q = query("index*");
  // Four lines match "index*", so a limit of 3 leaves one for the next page.
  q.limit = 3;
  auto first = idx.search(q);
  ASSERT_EQ(first.hits.size(), 3u);
  ASSERT_NE(first.next, 0);
  // The returned next value is handed back as before to continue from where the first page
  // stopped.
  q.before = first.next;
  auto second = idx.search(q);
  EXPECT_EQ(texts(second), (std::vector<std::string>{"the [index] is fast"}));
  EXPECT_EQ(second.next, 0);
}

TEST_F(HistoryIndex, MalformedSearchesAreClearErrors) {
  Index idx(dir.path());
  idx.start(true);
  idx.waitIdle();
  // An unclosed quote, a dangling operator, an unclosed parenthesis, an apostrophe and a bare NOT
  // each fail to parse; the check is that the error starts with the fixed text.
  for (const char* text : {"\"unclosed phrase", "index AND", "(index", "don't", "NOT"}) {
    SCOPED_TRACE(text);
    auto r = idx.search(query(text));
    EXPECT_TRUE(r.hits.empty());
    EXPECT_EQ(r.error.rfind("The search could not be read: ", 0), 0u) << r.error;
  }
  // The index still answers afterwards.
  EXPECT_EQ(idx.search(query("grep")).hits.size(), 1u);
}

TEST_F(HistoryIndex, LinesHandedOverAreIndexedOnceEvenWhenTheLogHasThemAlready) {
  Index idx(dir.path());
  // Handed over before the index exists: the first is in its log already, the second not yet.
  idx.add({"Libera", "#cpp", "[2026-03-03 12:00:00] <carol> indexing every line"});
  idx.add({"Libera", "#cpp", "[2026-03-04 12:00:00] <dave> indexing arrives live"});
  idx.start(false);
  idx.waitIdle();
  EXPECT_EQ(texts(idx.search(query("indexing"))),
            (std::vector<std::string>{"[indexing] arrives live", "[indexing] every line"}));
  // Then live lines go straight in.
  idx.add({"Libera", "#cpp", "[2026-03-05 12:00:00] <erin> indexing later"});
  // waitIdle after a live add so the search sees it.
  idx.waitIdle();
  EXPECT_EQ(idx.search(query("indexing")).hits.size(), 3u);
}

TEST_F(HistoryIndex, LinesBeyondTheQueuesRoomAreTakenFromTheLogsAfterwards) {
  {
    // Builds the index once and closes it, so history.db exists before the capped index below.
    Index first(dir.path());
    first.start(true);
    first.waitIdle();
  }
  // The index exists; the thread has not started, so every line handed over waits in the queue,
  // which holds about two of them. All four are in the log, as the chat log writes them first.
  const std::vector<std::string> lines = {
      "[2026-03-04 12:00:00] <dave> flood one", "[2026-03-04 12:00:01] <dave> flood two",
      "[2026-03-04 12:00:02] <dave> flood three", "[2026-03-04 12:00:03] <dave> flood four"};
  writeLog(dir.path(), "Libera", "#cpp", lines);
  // Two entries, each costing sizeof(Entry) plus the network and window names and the line, plus 8
  // bytes: the queue holds two of the four lines and drops the rest.
  const size_t room = 2 * (sizeof(Entry) + std::string("Libera#cpp").size() + lines[0].size()) + 8;
  Index idx(dir.path(), room);
  for (const auto& l : lines) idx.add({"Libera", "#cpp", l});
  idx.start(false);
  idx.waitIdle();
  EXPECT_EQ(texts(idx.search(query("flood"))),
            (std::vector<std::string>{"[flood] four", "[flood] three", "[flood] two", "[flood] one"}));
  // 6 lines from SetUp plus the 4 flood lines, each counted once although some came both queued
  // and from the log.
  EXPECT_EQ(idx.status().lines, 10);
  // A line larger than the whole queue is dropped too, and found the same way.
  const std::string big = "[2026-03-05 12:00:00] <erin> huge " + std::string(room, 'x');
  writeLog(dir.path(), "Libera", "#cpp", {big});
  idx.add({"Libera", "#cpp", big});
  idx.waitIdle();
  // One hit: the dropped line was taken from the log and not doubled.
  EXPECT_EQ(idx.search(query("huge")).hits.size(), 1u);
}

TEST_F(HistoryIndex, RebuildNoticesDeletedLogs) {
  Index idx(dir.path());
  idx.start(true);
  idx.waitIdle();
  EXPECT_EQ(idx.search(query("index")).hits.size(), 3u);
  fs::remove_all(dir.path() / "logs" / "OFTC");
  idx.rebuild();
  idx.waitIdle();
  // Removing the OFTC directory takes away two of the six lines; the rebuild drops their entries.
  EXPECT_EQ(idx.status().lines, 4);
  EXPECT_EQ(texts(idx.search(query("index"))),
            (std::vector<std::string>{"bob waves at the [index]", "the [index] is fast"}));
}

TEST_F(HistoryIndex, LoggingOffMakesNoIndex) {
  Index idx(dir.path());
  idx.start(false);
  idx.waitIdle();
  // With nothing handed over and start(false), no database file is created.
  EXPECT_FALSE(fs::exists(dir.path() / "history.db"));
  EXPECT_EQ(idx.search(query("index")).error,
            "There is no history yet: it is made from the chat logs when Logging is on.");
}

TEST_F(HistoryIndex, DamagedIndexIsSetAsideAndMadeAgainWithTheLogsUntouched) {
  const std::string garbage(8192, 'x');
  // 8192 bytes of 'x' in place of the database.
  std::ofstream(dir.path() / "history.db", std::ios::binary) << garbage;
  const std::string logBefore = readAll(dir.path() / "logs" / "Libera" / "#cpp.log");
  Index idx(dir.path());
  idx.start(true);
  idx.waitIdle();
  EXPECT_EQ(idx.search(query("index")).hits.size(), 3u);
  int setAside = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // Set-aside copies are named "history.db.damaged-" followed by a suffix; exactly one must
    // exist and hold the garbage unchanged.
    if (e.path().filename().string().rfind("history.db.damaged-", 0) != 0) continue;
    ++setAside;
    EXPECT_EQ(readAll(e.path()), garbage);
  }
  EXPECT_EQ(setAside, 1);
  // The rebuild must leave the log byte for byte as it was.
  EXPECT_EQ(readAll(dir.path() / "logs" / "Libera" / "#cpp.log"), logBefore);
}

int64_t segmentsOf(history::Db& db) {
  // fts_idx is the FTS5 shadow table listing each segment's terms, so distinct segids give the
  // number of segments that hold terms.
  auto s = db.prepare("SELECT count(DISTINCT segid) FROM fts_idx");
  s.step();
  return s.int64(0);
}

// FTS5's own merging is switched off (also the one it does when a level holds many segments:
// the index thread may write a wave in many batches) so that each transaction stays a segment.
history::Db indexWithoutAutomerge(const fs::path& file) {
  history::Db db = history::openIndex(file, true);
  // Both settings are written to the FTS5 table's config in the file, so they persist for later
  // opens, as the live-batches test relies on.
  db.exec("INSERT INTO fts(fts, rank) VALUES('automerge', 0)");
  db.exec("INSERT INTO fts(fts, rank) VALUES('crisismerge', 1000)");
  return db;
}

TEST(HistoryCompaction, MergesOnceTheSmallerSegmentsReachAQuarterOfTheLargest) {
  TempDir dir;
  history::Db db = indexWithoutAutomerge(dir.path() / "history.db");
  history::IndexWriter w(db);
  // Each wave is one begin/commit transaction, which with merging off becomes one segment. The tag
  // is both the day digit and a word in the text, and minutes and seconds come from i, so no two
  // lines are equal.
  auto wave = [&](int n, int tag) {
    w.begin();
    for (int i = 0; i < n; ++i)
      ASSERT_TRUE(w.add({"Libera", "#big", fmt::format("[2026-04-0{} 10:{:02}:{:02}] <n> tag{} line{}", tag, i / 60 % 60, i % 60, tag, i)}));
    w.commit();
  };
  struct Step {
    int lines;
    int64_t segments;
    bool wanted;
  };
  // 2,000 lines, then 100 (a twentieth), then 900 more (half together).
  const Step steps[] = {{2000, 1, false}, {100, 2, false}, {900, 3, true}};
  int tag = 1;
  for (const auto& st : steps) {
    wave(st.lines, tag++);
    EXPECT_EQ(segmentsOf(db), st.segments);
    EXPECT_EQ(w.wantsCompaction(), st.wanted) << st.lines;
  }
  int steps_taken = 0;
  while (w.compactStep()) ASSERT_LT(++steps_taken, 1000);
  EXPECT_EQ(segmentsOf(db), 1);
  EXPECT_FALSE(w.wantsCompaction());
}

TEST_F(HistoryIndex, LiveLinesInManyBatchesEndInOneMergedTextIndex) {
  // Prepares the file so that only the Index's own compaction can merge the live batches; the
  // returned Db is dropped at once.
  indexWithoutAutomerge(dir.path() / "history.db");
  Index idx(dir.path());
  idx.start(true);
  idx.waitIdle();
  // Each wave is a transaction (or a few) of its own; the look after 20,000 lines merges them.
  const int waves = 5, perWave = 4000;
  for (int w = 0; w < waves; ++w) {
    for (int i = 0; i < perWave; ++i)
      idx.add({"Libera", "#big", fmt::format("[2026-04-0{} 10:{:02}:{:02}] <n> wave{} line{}", w + 1, i / 60 % 60, i % 60, w, i)});
    idx.waitIdle();
  }
  history::Db db = history::openIndex(dir.path() / "history.db", false);
  EXPECT_EQ(segmentsOf(db), 1);
  // 4000 lines match each wave's word, so the 50 hits are the size of a first page left at its
  // default limit.
  for (int w = 0; w < waves; ++w) EXPECT_EQ(idx.search(query(fmt::format("wave{}", w))).hits.size(), 50u) << w;
  // line3999 is in every wave; newest first puts wave4 (day 05) at the front.
  EXPECT_EQ(texts(idx.search(query("line3999"))).front(), "wave4 [line3999]");
}

TEST_F(HistoryIndex, ARebuildCutShortIsMadeAgainNotSetAside) {
  // What a killed rebuild leaves: lines whose text was never indexed.
  {
    history::Db db = history::openIndex(dir.path() / "history.db", true);
    // A database marked unfinished, holding one line added with false, like a rebuild that was
    // killed.
    history::markFinished(db, false);
    history::IndexWriter w(db);
    w.begin();
    ASSERT_TRUE(w.add({"Libera", "#cpp", "[2026-03-01 10:00:00] <@alice> the index is fast"}, false));
    w.commit();
  }
  Index idx(dir.path());
  idx.start(true);
  idx.waitIdle();
  // Six and not seven: the line already there is not counted twice after the database is made
  // again.
  EXPECT_EQ(idx.status().lines, 6);
  EXPECT_EQ(idx.search(query("index")).hits.size(), 3u);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename().string().find("damaged"), std::string::npos) << e.path();
}

TEST_F(HistoryIndex, ContextIsTheLinesAroundTheHitInItsLog) {
  std::vector<std::string> many;
  // Seconds are zero-padded so each line has the full time form the parser accepts.
  for (int i = 0; i < 30; ++i) many.push_back("[2026-04-01 10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "] <x> line " + std::to_string(i));
  many[15] += " needle";
  writeLog(dir.path(), "Libera", "#big", many);
  Index idx(dir.path());
  idx.start(true);
  idx.waitIdle();
  auto r = idx.search(query("needle"));
  ASSERT_EQ(r.hits.size(), 1u);
  auto ctx = idx.context(r.hits[0].id, 3);
  ASSERT_TRUE(ctx.error.empty()) << ctx.error;
  EXPECT_EQ(ctx.network, "Libera");
  EXPECT_EQ(ctx.window, "#big");
  // Three lines before and three after the hit at index 15 give indices 12 to 18; at is the hit's
  // position in that list.
  EXPECT_EQ(ctx.lines, std::vector<std::string>(many.begin() + 12, many.begin() + 19));
  EXPECT_EQ(ctx.at, 3);

  // The first line has nothing before it.
  auto first = idx.search(query("\"line 0\""));
  ASSERT_EQ(first.hits.size(), 1u);
  // With nothing before it, the list starts at the hit with two lines after it, and at is not
  // padded.
  EXPECT_EQ(idx.context(first.hits[0].id, 2).lines, std::vector<std::string>(many.begin(), many.begin() + 3));

  fs::remove(dir.path() / "logs" / "Libera" / "#big.log");
  // The index entry remains but its log is gone, which context reports as an error.
  EXPECT_EQ(idx.context(r.hits[0].id, 3).error, "The log of this window is gone.");
}

// A real connection: what it logs is found through the endpoints.
TEST(HistoryLive, LoggedLinesAreSearchableThroughTheApi) {
  config::Network net;
  net.Name = "Testnet";
  ConnHarness h(net, [](config::Settings& s) { s.Logging = true; });
  h.registerAs("me");
  h.feed({":me!u@h JOIN #vesk", ":alice!a@h PRIVMSG #vesk :the quick brown fox",
          ":bob!b@h PRIVMSG me :a private fox"});
  h.app->history.waitIdle();
  auto r = h.app->history.search(query("fox"));
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.hits.size(), 2u);
  EXPECT_EQ(r.hits[0].window, "bob");
  EXPECT_EQ(r.hits[0].nick, "bob");
  EXPECT_EQ(r.hits[1].network, "Testnet");
  EXPECT_EQ(r.hits[1].window, "#vesk");
  // The hit is the last line logged in #vesk, so the context ends with it, logged as "<alice>"
  // with the hit's time.
  EXPECT_EQ(h.app->history.context(r.hits[1].id, 5).lines.back(), "[" + r.hits[1].time + "] <alice> the quick brown fox");
}

TEST(HistoryApi, SearchContextAndReindex) {
  AppHarness h;
  writeLog(h.dataDir(), "Net", "#a", {"[2026-05-01 10:00:00] <x> first words", "[2026-05-01 10:00:01] <y> second words"});
  // Lines written after the app started reach the index only through the reindex endpoint.
  EXPECT_EQ(h.postJson("reindex", nlohmann::json::object()), (nlohmann::json{{"ok", true}}));
  h.app().history.waitIdle();
  auto r = h.postJson("history", {{"q", "words"}, {"nick", "y"}});
  ASSERT_EQ(r["hits"].size(), 1u) << r.dump();
  // The raw text carries the mark bytes around the match, unlike texts(), which turns them into
  // brackets.
  EXPECT_EQ(r["hits"][0]["text"], "second \x01words\x02");
  EXPECT_EQ(r["hits"][0]["window"], "#a");
  EXPECT_EQ(r["rebuilding"], false);
  auto ctx = h.postJson("historyctx", {{"id", r["hits"][0]["id"]}});
  EXPECT_EQ(ctx["lines"], (nlohmann::json{"[2026-05-01 10:00:00] <x> first words", "[2026-05-01 10:00:01] <y> second words"}));
  // The hit is the second line of its log, so at is 1.
  EXPECT_EQ(ctx["at"], 1);
  EXPECT_EQ(h.postJson("history", {{"q", "\"open"}})["error"].get<std::string>().rfind("The search could not be read", 0), 0u);
  EXPECT_EQ(h.postJson("history", {{"q", "  "}})["error"], "Type what to look for.");
  // An id with no line in the index gets this message.
  EXPECT_EQ(h.postJson("historyctx", {{"id", 42}})["error"], "That line is no longer in the history.");
}

}  // namespace
}  // namespace vesk::test
