#pragma once
// The indexed history beside the plain chat logs: <data folder>/history.db, SQLite with FTS5.
//
// One thread of its own writes it. The network thread only hands a logged line over (add: a
// short lock on a queue); the thread takes what has gathered and writes it in one transaction.
// The index is made from the logs when it is first needed (on start with logging on, or the
// first logged line), by rebuild(), and when it turns out damaged (the file is set aside as
// history.db.damaged-<time> first). The logs are only ever read here.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "history/records.h"

namespace vesk::history {

struct Status {
  bool rebuilding = false;
  int64_t lines = 0;  // in the index when the last rebuild ended
};

class Index {
 public:
  // What the queue may hold while the thread is busy (a rebuild, a slow disk) and lines keep
  // coming: beyond it lines are dropped and, once the queue is empty again, a rebuild takes them
  // from the logs.
  static constexpr size_t kQueueBytes = 32u << 20;

  explicit Index(std::filesystem::path dataDir, size_t queueBytes = kQueueBytes);
  // Writes what was handed over, then stops the thread.
  ~Index();
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;

  // Called on the index thread when an asked-for rebuild or a repair starts and ends; set before
  // start().
  std::function<void(const Status&)> onStatus;

  // Starts the thread (once). With `logging` the index is opened now, or made from the logs.
  void start(bool logging);
  // Any thread, never waits for the disk.
  void add(Entry e);
  // Makes the index anew from the logs (a log deleted since is then gone from it too).
  void rebuild();
  // Sets the index aside and rebuilds it: a search found it damaged.
  void repair();
  // Blocks until everything handed over or asked for so far is done: for tests and --reindex.
  void waitIdle();
  Status status() const;

  // Any thread but the network thread: each opens the file for itself. A search that finds the
  // file damaged asks for the repair.
  Result search(const Query& q);
  Context context(int64_t id, int around) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  enum class Ask { None, Open, Rebuild, Repair };
  void run();
  // On the index thread.
  void handle(Ask ask, std::vector<Entry>& batch);
  bool ensureOpen(std::vector<Entry>& batch);
  // `tell`: onStatus hears of it (a rebuild someone asked for, or a repair; not the first making).
  void build(std::vector<Entry>& batch, bool tell);
  void setAside();
  void write(std::vector<Entry>& batch);
  // Merges the text index's segments when they have grown, between batches.
  void compact();
  bool workWaiting() const;

  const std::filesystem::path dataDir_, file_;
  mutable std::mutex mu_;  // guards the fields up to `status_`; nothing is taken under it
  std::condition_variable wake_, idle_;
  std::vector<Entry> queue_;
  const size_t queueCap_;
  size_t queueBytes_ = 0;
  Ask ask_ = Ask::None;
  bool busy_ = false, stop_ = false, started_ = false;
  bool dropped_ = false;  // a line did not fit in the queue
  Status status_;
  std::thread thread_;

  // The index thread's own.
  struct Open;
  std::unique_ptr<Open> open_;
};

}  // namespace vesk::history
