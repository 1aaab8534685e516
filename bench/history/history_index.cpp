// The indexed history, measured: lines handed to the index as the network thread hands them
// (what one add costs that thread, how fast the index thread writes them, that none is lost),
// the index's size, and a search of the index against `grep -F` over the same plain logs, warm
// and cold (the files dropped from the page cache first), median of several words.
//
//   build/bench/history_index [--lines=1000000] [--windows=40] [--repeat=5] [--rebuild] [--keep]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "history/index.h"
#include "history/index_db.h"
#include "history/log_line.h"
#include "history/sqlite.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vesk::history::Entry;
using vesk::history::Index;
using vesk::history::Query;

namespace {

constexpr int kVocabulary = 50'000;

// Made-up words: the same for a given rank in every run.
std::string word(int rank) {
  static const char* kSyl[] = {"ka", "lo", "mi", "ne", "ru", "ta", "vo", "shi", "pe", "dra", "gu", "fen", "xi", "bo", "zel", "qua"};
  std::string w;
  unsigned x = static_cast<unsigned>(rank) * 2654435761u + 12345u;
  const int n = 2 + rank % 3;
  for (int i = 0; i < n; ++i, x /= 16) w += kSyl[x % 16];
  return w + std::to_string(rank % 97);
}

// Zipf's law over the vocabulary, as chat text roughly follows.
class Words {
 public:
  Words() : cdf_(kVocabulary) {
    double sum = 0;
    for (int i = 0; i < kVocabulary; ++i) cdf_[i] = (sum += 1.0 / (i + 1));
    for (auto& c : cdf_) c /= sum;
    for (int i = 0; i < kVocabulary; ++i) words_.push_back(word(i));
  }
  const std::string& draw(std::mt19937_64& rng) {
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    const auto at = std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin();
    return words_[std::min<size_t>(at, kVocabulary - 1)];
  }
  const std::string& at(int rank) const { return words_[rank]; }

 private:
  std::vector<double> cdf_;
  std::vector<std::string> words_;
};

struct Gen {
  explicit Gen(int w) : windows(w) {}
  int windows;
  Words words;
  std::mt19937_64 rng{42};
  int64_t t0 = *vesk::history::parseTime("2024-01-01 00:00:00");
  // Line i: window i % windows, one second apart in each window.
  Entry line(int64_t i) {
    const int w = static_cast<int>(i % windows);
    Entry e{fmt::format("net{}", w % 4), fmt::format("#chan{}", w), {}};
    std::string text;
    const int n = 6 + static_cast<int>(rng() % 10);
    for (int k = 0; k < n; ++k) {
      if (k) text += ' ';
      text += words.draw(rng);
    }
    e.line = fmt::format("[{}] <nick{}> {}", vesk::history::timeText(t0 + i / windows), rng() % 200, text);
    return e;
  }
};

double secsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void dropCache(const fs::path& p) {
  std::error_code ec;
  auto drop = [](const fs::path& f) {
    int fd = ::open(f.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  };
  if (fs::is_directory(p, ec)) {
    for (auto& e : fs::recursive_directory_iterator(p, ec))
      if (e.is_regular_file(ec)) drop(e.path());
  } else {
    drop(p);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

uintmax_t size(const fs::path& p) {
  std::error_code ec;
  const auto s = fs::file_size(p, ec);
  return ec ? 0 : s;
}

// `grep -F -r` printing every matching line, as a user would read them, counted by wc.
double grepOnce(const fs::path& logs, const std::string& w, long& count) {
  const auto t = Clock::now();
  const std::string cmd = fmt::format("grep -F -r -- '{}' '{}' | wc -l", w, logs.string());
  FILE* p = ::popen(cmd.c_str(), "r");
  count = 0;
  if (p) {
    if (std::fscanf(p, "%ld", &count) != 1) count = -1;
    ::pclose(p);
  }
  return secsSince(t);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows as it comes when written to a file
  int64_t lines = 1'000'000;
  int windows = 40, repeat = 5;
  bool rebuild = false, optimize = false, keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--lines=", 0) == 0) lines = std::atoll(a.c_str() + 8);
    else if (a.rfind("--windows=", 0) == 0) windows = std::atoi(a.c_str() + 10);
    else if (a.rfind("--repeat=", 0) == 0) repeat = std::max(1, std::atoi(a.c_str() + 9));
    else if (a == "--rebuild") rebuild = true;
    else if (a == "--keep") keep = true;
    else if (a == "--optimize") optimize = true;
    else return std::fprintf(stderr, "usage: %s [--lines=N] [--windows=W] [--repeat=R] [--rebuild] [--optimize] [--keep]\n", argv[0]), 2;
  }
  char tmpl[] = "/tmp/vesk-history-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl;
  std::printf("lines %lld in %d windows, data folder %s\n", static_cast<long long>(lines), windows, dir.c_str());

  // 1. Handed over live, as the network thread does, into an index that starts empty.
  double addSecs = 0, indexSecs = 0;
  int64_t indexed = 0;
  {
    // The queue's cap is lifted: this times the writer, and the logs a dropped line would be
    // taken from are written only afterwards.
    Index idx(dir, SIZE_MAX);
    idx.start(true);
    idx.waitIdle();
    Gen g(windows);
    const auto t = Clock::now();
    constexpr int kChunk = 10'000;
    std::vector<Entry> chunk;
    for (int64_t i = 0; i < lines;) {
      chunk.clear();
      for (int k = 0; k < kChunk && i < lines; ++k, ++i) chunk.push_back(g.line(i));
      const auto a = Clock::now();
      for (auto& e : chunk) idx.add(std::move(e));
      addSecs += secsSince(a);
    }
    idx.waitIdle();
    indexSecs = secsSince(t);
  }
  // None lost: every line handed over is in the file.
  indexed = vesk::history::countLines(dir / "history.db");
  // 2. The same lines as plain logs, for grep and the rebuild.
  {
    Gen g(windows);
    std::vector<std::ofstream> out;
    for (int w = 0; w < windows; ++w) {
      fs::create_directories(dir / "logs" / fmt::format("net{}", w % 4));
      out.emplace_back(dir / "logs" / fmt::format("net{}", w % 4) / fmt::format("#chan{}.log", w), std::ios::binary);
    }
    for (int64_t i = 0; i < lines; ++i) {
      Entry e = g.line(i);
      out[i % windows] << e.line << "\r\n";
    }
  }
  uintmax_t logBytes = 0;
  for (auto& e : fs::recursive_directory_iterator(dir / "logs"))
    if (e.is_regular_file()) logBytes += e.file_size();
  const uintmax_t dbBytes = size(dir / "history.db") + size(dir / "history.db-wal");

  std::printf("\nindexing, live:\n");
  std::printf("  add() on the handing thread: %.2f us/line (%.0f lines/s)\n", addSecs / lines * 1e6, lines / addSecs);
  std::printf("  indexed and committed:       %.0f lines/s (%.1f s for all)\n", lines / indexSecs, indexSecs);
  std::printf("  lines in the index:          %lld of %lld%s\n", static_cast<long long>(indexed),
              static_cast<long long>(lines), indexed == lines ? "" : "  (LINES LOST)");
  std::printf("  plain logs %.1f MiB; index %.1f MiB = %.1f MiB per million lines\n", logBytes / 1048576.0,
              dbBytes / 1048576.0, dbBytes / 1048576.0 / (lines / 1e6));

  // 3. Search against grep, over words from common to rare.
  Index idx(dir);
  const int ranks[] = {3, 30, 300, 3000, 30000};
  std::printf("\nsearch (first page of 50, newest first) against grep -F -r | wc -l, median of %d:\n", repeat);
  std::printf("  %-16s %10s %12s %12s %12s %12s %9s %9s\n", "word (rank)", "lines", "index warm", "index cold",
              "grep warm", "grep cold", "warm x", "cold x");
  std::vector<double> warmX, coldX;
  for (int rank : ranks) {
    Gen g(windows);
    const std::string w = g.words.at(rank);
    Query q;
    q.text = w;
    std::vector<double> iw, ic, gw, gc;
    long count = 0;
    size_t hits = 0;
    for (int r = 0; r < repeat; ++r) {
      dropCache(dir / "history.db");
      dropCache(dir / "history.db-wal");
      auto t = Clock::now();
      hits = idx.search(q).hits.size();
      ic.push_back(secsSince(t));
      t = Clock::now();
      idx.search(q);
      iw.push_back(secsSince(t));
      dropCache(dir / "logs");
      gc.push_back(grepOnce(dir / "logs", w, count));
      gw.push_back(grepOnce(dir / "logs", w, count));
    }
    const double x1 = median(gw) / median(iw), x2 = median(gc) / median(ic);
    warmX.push_back(x1);
    coldX.push_back(x2);
    std::printf("  %-10s %5d %10ld %10.2f ms %10.2f ms %10.1f ms %10.1f ms %8.0fx %8.0fx%s\n", w.c_str(), rank, count,
                median(iw) * 1e3, median(ic) * 1e3, median(gw) * 1e3, median(gc) * 1e3, x1, x2,
                hits == std::min<size_t>(50, static_cast<size_t>(count)) ? "" : "  (grep also matches inside other words)");
  }
  std::printf("  median of the words: warm %.0fx, cold %.0fx faster than grep\n", median(warmX), median(coldX));

  if (optimize) {
    // The live index is many segments (one per committed batch, merged in fours); a search reads
    // each segment's part of a word's list. Merged into one, how much does a cold search gain?
    {
      vesk::history::Db db(dir / "history.db", false);
      const auto t = Clock::now();
      db.exec("INSERT INTO fts(fts) VALUES('optimize')");
      std::printf("\nFTS5 optimize: %.1f s; index %.1f MiB after\n", secsSince(t),
                  (size(dir / "history.db") + size(dir / "history.db-wal")) / 1048576.0);
      db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    for (int rank : ranks) {
      Gen g(windows);
      Query q;
      q.text = g.words.at(rank);
      std::vector<double> iw, ic;
      for (int r = 0; r < repeat; ++r) {
        dropCache(dir / "history.db");
        dropCache(dir / "history.db-wal");
        auto t = Clock::now();
        idx.search(q);
        ic.push_back(secsSince(t));
        t = Clock::now();
        idx.search(q);
        iw.push_back(secsSince(t));
      }
      std::printf("  %-10s %5d index warm %.2f ms, cold %.2f ms after optimize\n", q.text.c_str(), rank,
                  median(iw) * 1e3, median(ic) * 1e3);
    }
  }

  if (rebuild) {
    std::printf("\nrebuild from the plain logs:\n");
    const auto t = Clock::now();
    idx.start(false);
    idx.rebuild();
    idx.waitIdle();
    const double s = secsSince(t);
    std::printf("  %lld lines in %.1f s (%.0f lines/s)\n", static_cast<long long>(idx.status().lines), s,
                idx.status().lines / s);
  }
  if (keep) {
    std::printf("\nkept: %s\n", dir.c_str());
    return 0;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
