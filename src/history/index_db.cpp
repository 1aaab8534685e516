/*
 * Keeps logged lines in an SQLite file: a lines table, a windows table for network and window
 * names, and an FTS5 table that uses lines as its content. openIndex checks user_version, where 1
 * means finished and -1 means a rebuild is still running. IndexWriter turns entries into rows
 * inside transactions the caller opens and closes, and derives each id from the line's time. A
 * rebuild marks the file unfinished, adds lines with text off, calls indexText, then marks it
 * finished. searchIndex, lookupLine and countLines each open their own connection through
 * openRead.
 */
#include "history/index_db.h"

#include <algorithm>
#include <string>

#include <sqlite3.h>

#include "history/log_line.h"

namespace vesk::history {

namespace {

constexpr int kSchema = 1;
// The user_version a rebuild writes while it runs; openIndex throws UnfinishedIndex when it reads
// it.
constexpr int kUnfinished = -1;
// Ids are the second times this plus a count within it: the order of time, unique per line.
constexpr int64_t kPerSecond = 1'000'000;
// searchIndex clamps the asked-for limit to the range 1 to this.
constexpr int kMaxLimit = 200;
// Pages written per merge step: some tens of milliseconds, so handed-over lines wait little.
constexpr int kMergePages = 256;

// The fts rowid is lines.id, so a hit joins straight back to its line; user_version=1 equals
// kSchema.
const char* const kCreate = R"(
CREATE TABLE IF NOT EXISTS windows(id INTEGER PRIMARY KEY, network TEXT NOT NULL, window TEXT NOT NULL,
  UNIQUE(network, window));
CREATE TABLE IF NOT EXISTS lines(id INTEGER PRIMARY KEY, win INTEGER NOT NULL, nick TEXT NOT NULL,
  prefix TEXT NOT NULL, text TEXT NOT NULL);
CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(text, content='lines', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2');
PRAGMA user_version=1;
)";

// Floor division, so an id below zero maps to the second before it, not toward zero: -1 gives -1,
// and 1'700'000'000'000'005 gives 1'700'000'000.
int64_t secsOf(int64_t id) { return id / kPerSecond - (id % kPerSecond < 0 ? 1 : 0); }

Db openRead(const std::filesystem::path& file) {
  std::error_code ec;
  // A missing file throws here, before any Db is made for it.
  if (!std::filesystem::exists(file, ec)) throw DbError(SQLITE_CANTOPEN, "no index");
  return Db(file, false);
}

}  // namespace

UnfinishedIndex::UnfinishedIndex() : DbError(SQLITE_NOTADB, "an unfinished rebuild") {}

void markFinished(Db& db, bool finished) {
  db.exec(("PRAGMA user_version=" + std::to_string(finished ? kSchema : kUnfinished)).c_str());
}

Db openIndex(const std::filesystem::path& file, bool create) {
  Db db(file, create);
  if (create) db.exec(kCreate);
  auto version = db.prepare("PRAGMA user_version");
  version.step();
  if (version.int64(0) == kUnfinished) throw UnfinishedIndex();
  // A file of some other kind or an older layout is rebuilt like a damaged one.
  if (version.int64(0) != kSchema) throw DbError(SQLITE_NOTADB, "not an index of this version");
  // Reading sqlite_master makes a file whose schema cannot be read throw inside openIndex, not at
  // the first write.
  db.prepare("SELECT count(*) FROM sqlite_master").step();
  return db;
}

// Prepares every statement once; db must outlive the writer.
IndexWriter::IndexWriter(Db& db)
    : db_(db),
      insertLine_(db.prepare("INSERT INTO lines(id, win, nick, prefix, text) VALUES(?1, ?2, ?3, ?4, ?5)")),
      insertText_(db.prepare("INSERT INTO fts(rowid, text) VALUES(?1, ?2)")),
      findWindow_(db.prepare("SELECT id FROM windows WHERE network = ?1 AND window = ?2")),
      insertWindow_(db.prepare("INSERT INTO windows(network, window) VALUES(?1, ?2)")),
      maxInSecond_(db.prepare("SELECT max(id) FROM lines WHERE id >= ?1 AND id < ?2")),
      maxAll_(db.prepare("SELECT max(id) FROM lines")) {}

// A failing ROLLBACK means no transaction was open, so it is ignored. The window cache and the
// last id can name rows that were just rolled back, so both are dropped.
void IndexWriter::rollback() {
  try {
    db_.exec("ROLLBACK");
  } catch (const DbError&) {
  }
  windows_.clear();
  lastSecs_ = INT64_MIN;
}

// Cached per pair; the find statement is reset after use so it holds no read open.
int64_t IndexWriter::windowId(const std::string& network, const std::string& window) {
  auto key = std::make_pair(network, window);
  if (auto it = windows_.find(key); it != windows_.end()) return it->second;
  findWindow_.reset();
  findWindow_.bind(1, network).bind(2, window);
  int64_t id;
  if (findWindow_.step()) {
    id = findWindow_.int64(0);
  } else {
    insertWindow_.reset();
    insertWindow_.bind(1, network).bind(2, window).step();
    id = sqlite3_last_insert_rowid(db_.handle());
  }
  findWindow_.reset();
  windows_.emplace(std::move(key), id);
  return id;
}

// The fast path takes the next number within the same second: at second 1'700'000'000, the first
// line gets 1'700'000'000'000'000 and the next gets ...001. Any other second asks the table for
// its largest id in that second's range.
int64_t IndexWriter::nextId(int64_t secs) {
  if (secs == lastSecs_ && (lastId_ + 1) / kPerSecond == secs) return ++lastId_;
  const int64_t base = secs * kPerSecond;
  maxInSecond_.reset();
  maxInSecond_.bind(1, base).bind(2, base + kPerSecond);
  maxInSecond_.step();
  int64_t id = maxInSecond_.isNull(0) ? base : maxInSecond_.int64(0) + 1;
  maxInSecond_.reset();
  if (id >= base + kPerSecond) {
    // A million lines in one second of one index: the rest go after every line so far, out of
    // order but never lost.
    maxAll_.reset();
    maxAll_.step();
    id = maxAll_.int64(0) + 1;
    maxAll_.reset();
  }
  lastSecs_ = secs;
  lastId_ = id;
  return id;
}

// Returns false, writing nothing, when parseLogLine rejects the line. With text off, only the
// lines row is written.
bool IndexWriter::add(const Entry& e, bool text) {
  auto parsed = parseLogLine(e.line);
  if (!parsed) return false;
  const int64_t win = windowId(e.network, e.window);
  const int64_t id = nextId(parsed->secs);
  insertLine_.reset();
  insertLine_.bind(1, id).bind(2, win).bind(3, parsed->nick).bind(4, parsed->prefix).bind(5, parsed->text).step();
  if (!text) return true;
  insertText_.reset();
  insertText_.bind(1, id).bind(2, parsed->text).step();
  return true;
}

// The FTS5 'rebuild' command reads every row of the content table anew.
void IndexWriter::indexText() { db_.exec("INSERT INTO fts(fts) VALUES('rebuild')"); }

// Segments of 100, 20 and 10 pages give (130 - 100) * 4 = 120 >= 100, so merge. Segments of 100,
// 10 and 10 give 80, so wait.
bool IndexWriter::wantsCompaction() {
  // fts_idx holds a row for about every leaf page of a segment.
  auto s = db_.prepare("SELECT count(*) FROM fts_idx GROUP BY segid");
  int64_t total = 0, largest = 0, segments = 0;
  while (s.step()) {
    const int64_t pages = s.int64(0);
    total += pages;
    largest = std::max(largest, pages);
    ++segments;
  }
  return segments > 1 && (total - largest) * 4 >= largest;
}

bool IndexWriter::compactStep() {
  // A merge that changes fewer than two rows is taken to mean nothing is left to merge.
  const int before = sqlite3_total_changes(db_.handle());
  // A negative count merges across levels, towards a single segment.
  db_.exec(("INSERT INTO fts(fts, rank) VALUES('merge', " + std::to_string(-kMergePages) + ")").c_str());
  return sqlite3_total_changes(db_.handle()) - before >= 2;
}

// Dates become an id range. "from" starts at its second t times kPerSecond. "to" ends one id
// before (t + 86400) * kPerSecond, so it covers that whole day.
Result searchIndex(const std::filesystem::path& file, const Query& q) {
  Result out;
  int64_t lo = INT64_MIN, hi = INT64_MAX;
  if (!q.from.empty()) {
    auto t = parseTime(q.from);
    if (!t) return {{}, 0, "The start date must read YYYY-MM-DD."};
    lo = *t * kPerSecond;
  }
  if (!q.to.empty()) {
    auto t = parseTime(q.to);
    if (!t) return {{}, 0, "The end date must read YYYY-MM-DD."};
    hi = (*t + 86400) * kPerSecond - 1;
  }
  // before is the paging cursor: only ids below the last hit of the previous page.
  if (q.before > 0) hi = std::min(hi, q.before - 1);
  const int limit = std::clamp(q.limit, 1, kMaxLimit);
  Db db = openRead(file);
  // An empty filter string matches every row; names compare without case.
  auto s = db.prepare(R"(
SELECT l.id, w.network, w.window, l.prefix, l.nick, highlight(fts, 0, char(1), char(2))
FROM fts JOIN lines l ON l.id = fts.rowid JOIN windows w ON w.id = l.win
WHERE fts MATCH ?1 AND fts.rowid BETWEEN ?2 AND ?3
  AND (?4 = '' OR w.network = ?4 COLLATE NOCASE)
  AND (?5 = '' OR w.window = ?5 COLLATE NOCASE)
  AND (?6 = '' OR l.nick = ?6 COLLATE NOCASE)
ORDER BY fts.rowid DESC LIMIT ?7)");
  s.bind(1, q.text).bind(2, lo).bind(3, hi).bind(4, q.network).bind(5, q.window).bind(6, q.nick).bind(7, limit);
  try {
    while (s.step()) {
      Hit h;
      h.id = s.int64(0);
      h.network = s.text(1);
      h.window = s.text(2);
      h.time = timeText(secsOf(h.id));
      h.prefix = s.text(3);
      h.nick = s.text(4);
      h.text = s.text(5);
      out.hits.push_back(std::move(h));
    }
  } catch (const DbError& e) {
    if (e.damaged()) throw;
    // FTS5 reads the query when the statement runs: a stray quote or operator lands here.
    out.hits.clear();
    out.error = std::string("The search could not be read: ") + e.what();
    return out;
  }
  // next is set only when the page came back full.
  if (static_cast<int>(out.hits.size()) == limit) out.next = out.hits.back().id;
  return out;
}

// Rebuilds the log's text for the line from its second, prefix and text, so readContext can find
// it by exact comparison.
std::optional<Entry> lookupLine(const std::filesystem::path& file, int64_t id) {
  Db db = openRead(file);
  auto s = db.prepare(
      "SELECT w.network, w.window, l.prefix, l.text FROM lines l JOIN windows w ON w.id = l.win WHERE l.id = ?1");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return Entry{s.text(0), s.text(1), logText(secsOf(id), s.text(2), s.text(3))};
}

int64_t countLines(const std::filesystem::path& file) {
  Db db = openRead(file);
  auto s = db.prepare("SELECT count(*) FROM lines");
  s.step();
  return s.int64(0);
}

}  // namespace vesk::history
