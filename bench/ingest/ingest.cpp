// Flood intake: Vesk and WeeChat take the same generated flood of channel messages, in
// interleaved rounds, and the figures are printed side by side with their ratios. Then Vesk's
// delivery latency at a steady offered load.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include <sqlite3.h>

#include "harness/clients.h"
#include "harness/irc_peer.h"
#include "harness/options.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// Run parameters from the command line. rate and latLines drive only the latency run, and only
// skips the other client when set to vesk or weechat.
struct Setup {
  int lines, channels, members, rounds, rate, latLines;
  std::string vesk, weechat, only;
};

const char* kFiller = "the quick brown fox jumps over the lazy dog again and ag";
const std::string kMarker = "BENCH-END";

std::string chanName(int k) { return "#chan" + std::to_string(k); }

std::string floodLine(const Setup& s, int i, const std::string& text) {
  const int k = i % s.channels;
  const int who = (i / s.channels) % s.members;
  return ":m" + std::to_string(k) + "_" + std::to_string(who) + "!user@host" + std::to_string(who % 50) +
         ".example PRIVMSG " + chanName(k) + " :" + text + "\r\n";
}

// Builds the fixed-width tag that checkLog searches for, e.g. s=00000042 followed by a space, then
// the filler text.
std::string seqText(int i) {
  char buf[16];
  snprintf(buf, sizeof buf, "s=%08d ", i);
  return buf + std::string(kFiller);
}

// The whole flood, prebuilt so both clients get the same bytes at the same cost.
std::vector<std::string> makeFlood(const Setup& s) {
  std::vector<std::string> chunks;
  std::string cur;
  for (int i = 0; i < s.lines; ++i) {
    cur += floodLine(s, i, seqText(i));
    // A chunk is closed once it reaches 64 KiB, so each send carries whole lines.
    if (cur.size() >= (1 << 16)) chunks.push_back(std::move(cur)), cur.clear();
  }
  if (!cur.empty()) chunks.push_back(std::move(cur));
  return chunks;
}

// Every sequence number of the channel's messages once and in order in its log.
std::string checkLog(const Setup& s, const std::string& dir, int k) {
  // The log is found by the channel name followed by a dot, waiting up to 5 s.
  auto path = findFile(dir, chanName(k) + ".", 5s);
  if (!path) return "no log for " + chanName(k);
  std::ifstream in(*path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // Channel k holds lines k, k+channels, k+2*channels and so on. With 4 channels, #chan1 must show
  // s=1, 5, 9 in that order, so a gap, a repeat or a reordering fails at the first mismatch.
  int want = k;
  size_t pos = 0;
  while ((pos = all.find("s=", pos)) != std::string::npos) {
    pos += 2;
    // A tag cut off at the end of the file ends the scan instead of reading past it.
    if (pos + 8 > all.size()) break;
    int got = 0;
    bool digits = true;
    for (size_t j = 0; j < 8; ++j) {
      char c = all[pos + j];
      if (c < '0' || c > '9') digits = false;
      got = got * 10 + (c - '0');
    }
    // An s= not followed by eight digits is skipped.
    if (!digits) continue;
    if (got != want) return chanName(k) + ": expected s=" + std::to_string(want) + ", found s=" + std::to_string(got);
    want += s.channels;
  }
  // want is the next number expected, so a value still below lines means the log lost its tail.
  if (want < s.lines) return chanName(k) + ": log ends before s=" + std::to_string(want);
  return {};
}

struct Figures {
  double linesPerSec = 0, cpuPerLine = 0, hwmMiB = 0;
  double indexLagMs = -1;  // Vesk: from the marker in the log to the marker in the history index
  std::string problem;  // empty when the logs and the stream hold everything
};

// Shared between the stream callback thread and flood: the count of line events, and the marker's
// arrival in steady-clock nanoseconds, -1 until then.
struct Flooded {
  std::atomic<int64_t> lineEvents{0};
  std::atomic<int64_t> markerNs{-1};
};

int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// A line event is recognised by its JSON ending in ,"t":"line"}.
bool isLineEvent(std::string_view ev) {
  static constexpr std::string_view kTail = ",\"t\":\"line\"}";
  return ev.size() >= kTail.size() && ev.substr(ev.size() - kTail.size()) == kTail;
}

// Joins the client and floods it; the client is connected to `l` and has pid `pid`.
Figures flood(const Setup& s, const std::vector<std::string>& chunks, Listener& l, pid_t pid,
              const std::string& dir, Flooded* page) {
  Figures f;
  IrcPeer peer(l.accept(20s));
  if (peer.registerClient(20s).empty()) return f.problem = "no registration", f;
  for (int k = 0; k < s.channels; ++k) peer.join(chanName(k), memberNicks(k, s.members));
  if (!peer.sync(30s)) return f.problem = "no answer after the joins", f;
  auto logPath = findFile(dir, chanName(0) + ".", 10s);
  if (!logPath) return f.problem = "no log file", f;
  FileTail tail(*logPath);
  // CPU time and the start are taken just before the first byte, so registration and joins are not
  // counted.
  const int64_t cpu0 = cpuMicros(pid);
  const auto t0 = Clock::now();
  for (const auto& c : chunks) peer.send(c);
  peer.send(floodLine(s, 0, kMarker));
  Clock::time_point logAt;
  // The log is polled every 1 ms for the marker, which is sent on #chan0 after all flood lines,
  // allowing up to 600 s.
  bool ok = waitUntil([&] { return tail.has(kMarker); }, 600s, 1ms);
  logAt = Clock::now();
  if (ok && page) ok = waitUntil([&] { return page->markerNs >= 0; }, 60s);
  if (!ok) return f.problem = "the marker never arrived", f;
  auto t1 = logAt;
  // With a page, the end is whichever came later, the log or the page; both use the same steady
  // clock.
  if (page) t1 = std::max(t1, Clock::time_point(std::chrono::nanoseconds(page->markerNs.load())));
  const int64_t cpu1 = cpuMicros(pid);
  // Throughput over the flood lines only: 200,000 lines in 2.5 s gives 80,000 lines/s.
  f.linesPerSec = s.lines / std::chrono::duration<double>(t1 - t0).count();
  // User plus system CPU of the client process, in microseconds per line.
  f.cpuPerLine = static_cast<double>(cpu1 - cpu0) / s.lines;
  f.hwmMiB = statusKiB(pid, "VmHWM") / 1024.0;
  for (int k = 0; k < s.channels && f.problem.empty(); ++k) f.problem = checkLog(s, dir, k);
  // lineEvents also counts the marker, so fewer than lines means at least one flood line never
  // reached the page.
  if (page && f.problem.empty() && page->lineEvents < s.lines)
    f.problem = "the page saw " + std::to_string(page->lineEvents.load()) + " line events";
  return f;
}

// The flood's lines (the members' messages) in Vesk's history index; -1 while it cannot be read.
int64_t indexedFlood(const std::string& dir, bool& marker) {
  sqlite3* db = nullptr;
  int64_t n = -1;
  marker = false;
  // The database is opened read-only on each call, and the 1 s busy timeout waits out the writer's
  // locks.
  if (sqlite3_open_v2((dir + "/history.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* st = nullptr;
    // The marker is searched as the two-word phrase BENCH END, which matches BENCH-END when the
    // hyphen separates tokens.
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM fts WHERE fts MATCH '\"BENCH END\"'", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      marker = sqlite3_column_int64(st, 0) > 0;
    sqlite3_finalize(st);
    // Counts stored lines of #chan windows from nicks starting with m, which covers the flood
    // members and the marker's sender m0_0.
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM lines l JOIN windows w ON w.id = l.win WHERE w.window LIKE '#chan%' AND l.nick LIKE 'm%'",
                           -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  // sqlite3_close accepts a null handle, and a failed open can still hand back a handle that needs
  // closing.
  sqlite3_close(db);
  return n;
}

Figures runVesk(const Setup& s, const std::vector<std::string>& chunks) {
  TempDir d("vesk-ingest");
  Listener l;
  Flooded page;
  Vesk v(s.vesk, d.path, [&](std::string_view ev) {
    if (!isLineEvent(ev)) return;
    ++page.lineEvents;
    if (ev.find(kMarker) != std::string_view::npos) page.markerNs = nowNs();
  });
  v.connect(l.port, "vbench");
  auto f = flood(s, chunks, l, v.pid(), d.path, &page);
  // ended means the event stream was closed during the flood.
  if (f.problem.empty() && v.stream->ended()) f.problem = "the page was dropped";
  // The history index is written on a thread of its own: it must hold every flood line too.
  const auto logged = Clock::now();
  bool marker = false;
  int64_t n = -1;
  // Each poll reopens the database, and the loop stops once the marker is indexed, keeping n from
  // that same poll.
  if (f.problem.empty() && waitUntil([&] { return (n = indexedFlood(d.path, marker)), marker; }, 600s, 5ms)) {
    f.indexLagMs = std::chrono::duration<double, std::milli>(Clock::now() - logged).count();
    // It expects lines + 1 because the marker also comes from an m nick in a #chan window.
    if (n != s.lines + 1) f.problem = "the history index holds " + std::to_string(n) + " of " + std::to_string(s.lines + 1) + " lines";
  } else if (f.problem.empty()) {
    f.problem = "the history index never held the marker";
  }
  return f;
}

Figures runWeeChat(const Setup& s, const std::vector<std::string>& chunks) {
  TempDir d("weechat-ingest");
  Listener l;
  // WeeChat runs without a page, so there is no stream check and indexLagMs stays -1.
  WeeChat w(s.weechat, d.path, l.port, "wbench");
  return flood(s, chunks, l, w.pid(), d.path, nullptr);
}

std::string fmt(const char* f, double v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

void printRound(const char* who, int r, const Figures& f) {
  const std::string index = f.indexLagMs >= 0 ? fmt(", index complete %.0f ms after the logs were checked", f.indexLagMs) : "";
  printf("  round %d %-8s %10.0f lines/s %8.2f us/line CPU %8.1f MiB peak RSS  %s%s\n", r, who, f.linesPerSec,
         f.cpuPerLine, f.hwmMiB, f.problem.empty() ? "log complete" : ("FAULT: " + f.problem).c_str(), index.c_str());
  fflush(stdout);
}

void floodRounds(const Setup& s) {
  printf("ingest: %d lines of ~115 bytes over %d channels of %d members, %d interleaved rounds\n", s.lines,
         s.channels, s.members, s.rounds);
  const auto chunks = makeFlood(s);
  std::vector<Figures> vs, ws;
  for (int r = 1; r <= s.rounds; ++r) {
    if (s.only != "weechat") printRound("vesk", r, vs.emplace_back(runVesk(s, chunks)));
    if (s.only != "vesk") printRound("weechat", r, ws.emplace_back(runWeeChat(s, chunks)));
  }
  // col pulls one member from every round through a pointer to member, for the medians.
  auto col = [](const std::vector<Figures>& v, double Figures::*m) {
    std::vector<double> out;
    for (const auto& f : v) out.push_back(f.*m);
    return out;
  };
  auto ratios = [&](double Figures::*m) {
    std::vector<double> out;
    // Ratios pair rounds by index, up to as many rounds as both clients have.
    for (size_t i = 0; i < std::min(vs.size(), ws.size()); ++i) out.push_back(vs[i].*m / ws[i].*m);
    return out;
  };
  printf("medians           lines/s   us/line CPU   peak RSS MiB\n");
  if (!vs.empty())
    printf("  vesk         %10.0f %12.2f %12.1f\n", median(col(vs, &Figures::linesPerSec)),
           median(col(vs, &Figures::cpuPerLine)), median(col(vs, &Figures::hwmMiB)));
  if (!ws.empty())
    printf("  weechat      %10.0f %12.2f %12.1f\n", median(col(ws, &Figures::linesPerSec)),
           median(col(ws, &Figures::cpuPerLine)), median(col(ws, &Figures::hwmMiB)));
  if (!vs.empty() && !ws.empty()) {
    printf("  vesk/weechat %10.2fx %11.3fx %+11.1f MiB  (median of the per-round ratios; RSS as a difference)\n",
           median(ratios(&Figures::linesPerSec)), median(ratios(&Figures::cpuPerLine)),
           median(col(vs, &Figures::hwmMiB)) - median(col(ws, &Figures::hwmMiB)));
  }
}

// Vesk at a steady offered load: each line carries its send time; the page notes when it reads it.
void latency(const Setup& s) {
  printf("latency: vesk, %d lines at %d lines/s offered, send to event read\n", s.latLines, s.rate);
  TempDir d("vesk-latency");
  Listener l;
  std::mutex mu;
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(s.latLines));
  std::atomic<bool> done{false};
  Vesk v(s.vesk, d.path, [&](std::string_view ev) {
    if (!isLineEvent(ev)) return;
    const int64_t now = nowNs();
    if (ev.find(kMarker) != std::string_view::npos) done = true;
    auto at = ev.find("lat t=");
    if (at == std::string_view::npos) return;
    const int64_t sent = std::strtoll(ev.data() + at + 6, nullptr, 10);
    std::lock_guard lk(mu);
    ms.push_back(static_cast<double>(now - sent) / 1e6);
  });
  v.connect(l.port, "vbench");
  IrcPeer peer(l.accept(20s));
  if (peer.registerClient(20s).empty()) return void(printf("  FAULT: no registration\n"));
  for (int k = 0; k < s.channels; ++k) peer.join(chanName(k), memberNicks(k, s.members));
  peer.sync(30s);
  const auto start = Clock::now();
  // The gap between scheduled sends: 5000 lines/s gives 200,000 ns.
  const auto gap = std::chrono::nanoseconds(1'000'000'000LL / s.rate);
  int i = 0;
  while (i < s.latLines) {
    std::string batch;
    const auto now = Clock::now();
    // Every line whose slot has passed joins this batch, so a late wake-up catches up in one send
    // instead of drifting.
    for (; i < s.latLines && start + gap * i <= now; ++i)
      batch += floodLine(s, i, "lat t=" + std::to_string(nowNs()) + " " + seqText(i));
    if (!batch.empty()) peer.send(batch);
    std::this_thread::sleep_until(start + gap * i);
  }
  peer.send(floodLine(s, 0, kMarker));
  // If the marker has not come after 60 s, the figures are printed anyway with fewer lines
  // counted.
  waitUntil([&] { return done.load(); }, 60s);
  // The lock stops the callback from appending while the percentiles copy ms.
  std::lock_guard lk(mu);
  printf("  %zu of %d lines read; p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", ms.size(), s.latLines,
         percentile(ms, 50), percentile(ms, 99), percentile(ms, 100));
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  try {
    bench::Options o(argc, argv);
    bench::Setup s{o.num("lines", 200000), o.num("channels", 4), o.num("members", 100), o.num("rounds", 3),
                   o.num("rate", 5000), o.num("latency-lines", 20000), o.str("vesk", bench::defaultVesk()),
                   o.str("weechat", bench::defaultWeeChat()), o.str("only", "")};
    // run picks flood, latency, or both with all.
    const std::string what = o.str("run", "all");
    if (what == "all" || what == "flood") bench::floodRounds(s);
    if (what == "all" || what == "latency") bench::latency(s);
  } catch (const std::exception& e) {
    fprintf(stderr, "ingest: %s\n", e.what());
    return 1;
  }
}
