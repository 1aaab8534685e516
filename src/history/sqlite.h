#pragma once
// The few SQLite calls the index makes, with the handles closed by their owners. Every value
// goes in as a bound parameter.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace vesk::history {

// A failed call: the result code, and whether it says the file is not a sound database.
struct DbError : std::runtime_error {
  DbError(int code, const std::string& what);
  int code;
  bool damaged() const;
};

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(Stmt&& o) noexcept : db_(o.db_), s_(std::exchange(o.s_, nullptr)) {}
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, std::string_view v);
  // True while there is a row; throws DbError on a failure.
  bool step();
  // Ready to bind and run again.
  void reset();
  int64_t int64(int col) const;
  std::string text(int col) const;
  bool isNull(int col) const;

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
};

class Db {
 public:
  Db() = default;
  // Opens (creating when `create`) the database at `file`, in WAL mode.
  Db(const std::filesystem::path& file, bool create);
  ~Db();
  Db(Db&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Db& operator=(Db&& o) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }
  void exec(const char* sql);
  Stmt prepare(std::string_view sql) { return Stmt(db_, sql); }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace vesk::history
