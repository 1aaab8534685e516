#include "history/index.h"

#include <ctime>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "history/index_db.h"
#include "history/log_files.h"

namespace vesk::history {

namespace fs = std::filesystem;

namespace {

// Lines per transaction while a rebuild reads the logs: the WAL stays small.
constexpr int kRebuildBatch = 50'000;
// Lines written between looks at whether the text index wants merging.
constexpr int64_t kCompactionCheck = 20'000;

size_t bytesOf(const Entry& e) { return sizeof(Entry) + e.network.size() + e.window.size() + e.line.size(); }

std::string keyOf(const std::string& network, const std::string& window) { return network + '\0' + window; }

fs::path withSuffix(const fs::path& p, const std::string& suffix) {
  fs::path out = p;
  out += suffix;
  return out;
}

void removeIndexFiles(const fs::path& file) {
  std::error_code ec;
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(withSuffix(file, s), ec);
}

}  // namespace

struct Index::Open {
  explicit Open(Db d) : db(std::move(d)), writer(db) {}
  Db db;
  IndexWriter writer;
  int64_t sinceCheck = 0;  // lines written since the last look
  bool compacting = false;
};

Index::Index(fs::path dataDir, size_t queueBytes)
    : dataDir_(std::move(dataDir)), file_(dataDir_ / "history.db"), queueCap_(queueBytes) {}

Index::~Index() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Index::start(bool logging) {
  {
    std::lock_guard lk(mu_);
    if (started_) return;
    started_ = true;
    if (logging && ask_ == Ask::None) ask_ = Ask::Open;
  }
  thread_ = std::thread([this] { run(); });
}

void Index::add(Entry e) {
  bool wasEmpty;
  {
    std::lock_guard lk(mu_);
    wasEmpty = queue_.empty();
    const size_t bytes = bytesOf(e);
    if (queueBytes_ + bytes > queueCap_) {
      dropped_ = true;  // the line is in its log: the rebuild after the flood finds it
    } else {
      queueBytes_ += bytes;
      queue_.push_back(std::move(e));
    }
  }
  // The thread only sleeps on an empty queue: one wake per batch, not one per line.
  if (wasEmpty) wake_.notify_one();
}

void Index::rebuild() {
  {
    std::lock_guard lk(mu_);
    if (ask_ != Ask::Repair) ask_ = Ask::Rebuild;
  }
  wake_.notify_one();
}

void Index::repair() {
  {
    std::lock_guard lk(mu_);
    ask_ = Ask::Repair;
  }
  wake_.notify_one();
}

void Index::waitIdle() {
  std::unique_lock lk(mu_);
  idle_.wait(lk, [&] { return !busy_ && queue_.empty() && ask_ == Ask::None && !dropped_; });
}

Status Index::status() const {
  std::lock_guard lk(mu_);
  return status_;
}

void Index::run() {
  // Kept across batches and swapped with the queue: the queue the network thread fills keeps
  // the room of the batch before, so handing over a line does not grow it again.
  std::vector<Entry> batch;
  for (;;) {
    batch.clear();
    Ask ask;
    {
      std::unique_lock lk(mu_);
      wake_.wait(lk, [&] { return stop_ || ask_ != Ask::None || !queue_.empty() || dropped_; });
      if (stop_ && queue_.empty()) break;
      ask = stop_ ? Ask::None : std::exchange(ask_, Ask::None);
      // A rebuild takes the queue itself, once it has listed the logs.
      if (ask != Ask::Rebuild && ask != Ask::Repair) {
        batch.swap(queue_);
        queueBytes_ = 0;
      }
      busy_ = true;
    }
    handle(ask, batch);
    compact();
    {
      std::lock_guard lk(mu_);
      busy_ = false;
      // Lines were dropped: one rebuild once the writer has caught up, so a flood that lasts
      // costs one rebuild after it, not one per batch during it.
      if (dropped_ && queue_.empty() && !stop_) {
        dropped_ = false;
        if (ask_ == Ask::None) ask_ = Ask::Rebuild;
      }
    }
    idle_.notify_all();
  }
  std::lock_guard lk(mu_);
  busy_ = false;
  ask_ = Ask::None;
  dropped_ = false;
  idle_.notify_all();
}

void Index::handle(Ask ask, std::vector<Entry>& batch) {
  try {
    if (ask == Ask::Repair) setAside();
    if (ask == Ask::Rebuild || ask == Ask::Repair) {
      build(batch, true);
      return;
    }
    if (!ensureOpen(batch) || batch.empty()) return;
    write(batch);
  } catch (const DbError& e) {
    if (!e.damaged() || !open_) {
      open_.reset();  // opened again with the next line
      return;
    }
    // Lines that did not go in are in the logs by now or about to be: the rebuild finds them.
    setAside();
    try {
      build(batch, true);
    } catch (const std::exception&) {
      open_.reset();
    }
  } catch (const std::exception&) {
    open_.reset();
  }
}

bool Index::workWaiting() const {
  std::lock_guard lk(mu_);
  return stop_ || ask_ != Ask::None || !queue_.empty() || dropped_;
}

void Index::compact() {
  if (!open_) return;
  auto& o = *open_;
  try {
    if (!o.compacting && o.sinceCheck >= kCompactionCheck) {
      o.sinceCheck = 0;
      o.compacting = o.writer.wantsCompaction();
    }
    // A step at a time, so lines handed over meanwhile are written first.
    while (o.compacting && !workWaiting()) o.compacting = o.writer.compactStep();
  } catch (const std::exception&) {
    // Each step is a transaction of its own: the index is whole, only less merged.
    o.compacting = false;
  }
}

bool Index::ensureOpen(std::vector<Entry>& batch) {
  if (open_) return true;
  std::error_code ec;
  if (fs::exists(file_, ec)) {
    try {
      open_ = std::make_unique<Open>(openIndex(file_, false));
      return true;
    } catch (const UnfinishedIndex&) {
      removeIndexFiles(file_);  // nothing in it the logs do not hold
    } catch (const DbError& e) {
      if (!e.damaged()) throw;
      setAside();
    }
  }
  build(batch, false);
  return false;
}

void Index::write(std::vector<Entry>& batch) {
  auto& w = open_->writer;
  w.begin();
  try {
    for (const auto& e : batch) w.add(e);
    w.commit();
    open_->sinceCheck += static_cast<int64_t>(batch.size());
  } catch (...) {
    w.rollback();
    throw;
  }
}

void Index::setAside() {
  open_.reset();
  std::error_code ec;
  if (!fs::exists(file_, ec)) return;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  const std::string suffix = fmt::format(".damaged-{:04}{:02}{:02}-{:02}{:02}{:02}", tm.tm_year + 1900,
                                         tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  fs::rename(file_, withSuffix(file_, suffix), ec);
  fs::rename(withSuffix(file_, "-wal"), withSuffix(file_, suffix + "-wal"), ec);
  fs::remove(withSuffix(file_, "-shm"), ec);
}

// Lines handed over before the logs were listed may be in them already, or not yet: each such
// line found in its log is taken from there and only the others are added after the logs. Lines
// handed over after the listing were written after it, beyond the sizes read.
void Index::build(std::vector<Entry>& batch, bool tell) {
  auto announce = [&](bool rebuilding, int64_t lines) {
    Status s{rebuilding, lines};
    {
      std::lock_guard lk(mu_);
      status_ = s;
    }
    if (tell && onStatus) onStatus(s);
  };
  announce(true, status().lines);
  open_.reset();
  removeIndexFiles(file_);
  const auto logs = listLogs(dataDir_);
  {
    std::lock_guard lk(mu_);
    for (auto& e : queue_) batch.push_back(std::move(e));
    queue_.clear();
    queueBytes_ = 0;
  }
  std::map<std::string, int> pending, found;  // by network, window and line
  std::set<std::string> pendingFiles;
  for (const auto& e : batch) {
    ++pending[keyOf(e.network, e.window) + '\0' + e.line];
    pendingFiles.insert(keyOf(e.network, e.window));
  }

  open_ = std::make_unique<Open>(openIndex(file_, true));
  markFinished(open_->db, false);
  // The logs come one after another, so their lines land all over the table: a cache that holds
  // the table's upper pages saves a read from the file for most of them.
  open_->db.exec("PRAGMA cache_size=-65536");
  auto& w = open_->writer;
  int64_t count = 0;
  w.begin();
  try {
    for (const auto& log : logs) {
      const bool check = pendingFiles.count(keyOf(log.network, log.window)) > 0;
      Entry e{log.network, log.window, {}};
      readLines(log.path, log.size, [&](std::string_view line) {
        e.line.assign(line);
        if (check) {
          const std::string key = keyOf(log.network, log.window) + '\0' + e.line;
          if (auto it = pending.find(key); it != pending.end() && it->second > 0) {
            --it->second;
            ++found[key];
          }
        }
        if (w.add(e, false) && ++count % kRebuildBatch == 0) {
          w.commit();
          w.begin();
        }
        return true;
      });
    }
    for (const auto& e : batch) {
      const std::string key = keyOf(e.network, e.window) + '\0' + e.line;
      if (auto it = found.find(key); it != found.end() && it->second > 0) {
        --it->second;
        continue;
      }
      if (w.add(e, false)) ++count;
    }
    w.indexText();
    markFinished(open_->db, true);
    w.commit();
  } catch (...) {
    w.rollback();
    announce(false, count);
    throw;
  }
  open_->db.exec("PRAGMA cache_size=-2000");
  batch.clear();
  // The batches left many segments behind; a search reads each one's part of a word's list.
  // One segment halves a search that finds nothing cached (bench/history). The index is whole
  // without it, so a failure here (a full disk) is not the rebuild's.
  try {
    open_->db.exec("INSERT INTO fts(fts) VALUES('optimize')");
  } catch (const DbError& e) {
    if (e.damaged()) throw;
  }
  announce(false, count);
}

Result Index::search(const Query& q) {
  std::error_code ec;
  if (!fs::exists(file_, ec)) return {{}, 0, "There is no history yet: it is made from the chat logs when Logging is on."};
  try {
    return searchIndex(file_, q);
  } catch (const DbError& e) {
    if (e.damaged()) {
      repair();
      return {{}, 0, "The history index was damaged; it is being made again from the chat logs."};
    }
    return {{}, 0, std::string("The history could not be searched: ") + e.what()};
  }
}

Context Index::context(int64_t id, int around) const {
  try {
    auto entry = lookupLine(file_, id);
    if (!entry) return {{}, {}, {}, -1, "That line is no longer in the history."};
    return readContext(dataDir_, *entry, around);
  } catch (const DbError& e) {
    return {{}, {}, {}, -1, std::string("The history could not be read: ") + e.what()};
  }
}

}  // namespace vesk::history
