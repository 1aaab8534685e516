#pragma once
// The index file: a table of lines (rowid from the line's time, so newest first is rowid order
// and FTS5 can stop at a page's end) and an FTS5 table over their text.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "history/records.h"
#include "history/sqlite.h"

namespace vesk::history {

// A rebuild that stopped before its end (the process was killed): its lines lack their text.
struct UnfinishedIndex : DbError {
  UnfinishedIndex();
};

// Opens the index for writing, creating its tables when `create`; throws DbError (damaged()
// for a file that is not a sound index; UnfinishedIndex for a rebuild's leftover).
Db openIndex(const std::filesystem::path& file, bool create);
// A rebuild marks its index unfinished until every line has its text.
void markFinished(Db& db, bool finished);

// Adds lines inside transactions the caller begins and ends. One thread.
class IndexWriter {
 public:
  explicit IndexWriter(Db& db);
  // False for a line without the log's time in front. With `text` false the line goes to the
  // lines table only, for indexText() to index later.
  bool add(const Entry& e, bool text = true);
  // Indexes the text of every line anew, in id order: a rebuild adds its lines out of time order,
  // and FTS5 writes a segment each time an id goes backwards, so it indexes them in one pass.
  void indexText();
  // Whether the FTS5 segments besides the largest have grown to a quarter of it: a search reads
  // each segment's part of a word's list, and merging only then keeps the rewriting to a few
  // times the index's size over its life.
  bool wantsCompaction();
  // Merges some pages' worth of the segments towards one; false once there is nothing to merge.
  bool compactStep();
  void begin() { db_.exec("BEGIN"); }
  void commit() { db_.exec("COMMIT"); }
  // When a failure left a transaction open.
  void rollback();

 private:
  int64_t windowId(const std::string& network, const std::string& window);
  int64_t nextId(int64_t secs);

  Db& db_;
  Stmt insertLine_, insertText_, findWindow_, insertWindow_, maxInSecond_, maxAll_;
  std::map<std::pair<std::string, std::string>, int64_t> windows_;
  int64_t lastSecs_ = INT64_MIN, lastId_ = 0;
};

// On a connection of its own (any thread but the network thread); throws DbError when the file
// is missing or damaged. A query the search cannot read is an error in the result.
Result searchIndex(const std::filesystem::path& file, const Query& q);
// The hit's network, window and log line; nothing when the id is not in the index.
std::optional<Entry> lookupLine(const std::filesystem::path& file, int64_t id);
// Lines in the index.
int64_t countLines(const std::filesystem::path& file);

}  // namespace vesk::history
