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

// Opens the index for writing, creating its tables when `create`; throws DbError (damaged()
// for a file that is not a sound index).
Db openIndex(const std::filesystem::path& file, bool create);

// Adds lines inside transactions the caller begins and ends. One thread.
class IndexWriter {
 public:
  explicit IndexWriter(Db& db);
  // False for a line without the log's time in front.
  bool add(const Entry& e);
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
