// Member-list churn: a channel of many members, then a burst of JOIN and PART pairs, with one
// page reading the event stream and the page's requests timed throughout.
#include <cstdio>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "harness/clients.h"
#include "harness/irc_peer.h"
#include "harness/options.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

// Nanoseconds on the harness Clock since its epoch; the stream callback stores this so the main
// thread can rebuild the time point at which the marker was read.
int64_t nowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

int run(int members, int pairs, int gapMs, const std::string& binary) {
  printf("churn: #big with %d members, then %d JOIN+PART pairs; one page; \"active\" every %d ms\n", members,
         pairs, gapMs);
  TempDir d("vesk-churn");
  Listener l;
  std::mutex mu;
  std::string lastUsers;
  std::atomic<int64_t> usersEvents{0}, markerNs{-1};
  // The callback runs on the stream reader's thread, so the counters are atomics and the copied
  // list is guarded by mu. The event text is copied because the view only lasts for the call.
  Vesk v(binary, d.path, [&](std::string_view ev) {
    auto t = ev.find("\"t\":\"");
    if (t == std::string_view::npos) return;
    // Matches only when the first "t" field reads exactly "users"; the 11 is the length of that
    // literal.
    if (ev.compare(t, 11, "\"t\":\"users\"") == 0) {
      ++usersEvents;
      std::lock_guard lk(mu);
      lastUsers.assign(ev);
    } else if (ev.find("CHURN-END") != std::string_view::npos) {
      markerNs = nowNs();
    }
  });
  const std::string cid = v.connect(l.port, "vbench");
  IrcPeer peer(l.accept(20s));
  // The comma operator prints the fault and returns 1.
  if (peer.registerClient(20s).empty()) return printf("  FAULT: no registration\n"), 1;
  // The client sees itself plus `members` nicks, which is the count the final check expects.
  peer.join("#big", memberNicks(0, members));
  // A PING round trip proves the client has handled the whole NAMES reply.
  if (!peer.sync(120s)) return printf("  FAULT: no answer after the join\n"), 1;
  // Let the page take the full list before the burst.
  waitUntil([&] { return usersEvents > 0; }, 60s);
  // Extra margin so list events from the join have settled before the byte and event baselines are
  // taken.
  std::this_thread::sleep_for(300ms);
  const uint64_t bytes0 = v.stream->bytes();
  const int64_t users0 = usersEvents;

  std::atomic<bool> stop{false};
  std::vector<double> waits;
  std::vector<std::pair<double, double>> slow;  // (start after the burst began, wait), both ms
  Clock::time_point t0;
  std::atomic<bool> started{false};
  // Times one "active" request and then sleeps gapMs, until stop is set; waits and slow are only
  // touched here and are read after the join.
  std::thread asker([&] {
    const std::string body = R"({"cid":")" + cid + R"(","key":"#big"})";
    while (!stop) {
      const auto a = Clock::now();
      auto r = v.post("active", body);
      waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
      // Only requests over 50 ms that began after the burst started are listed, each with its
      // start offset from t0.
      if (waits.back() > 50 && started)
        slow.emplace_back(std::chrono::duration<double, std::milli>(a - t0).count(), waits.back());
      if (!r || r->status != 200) printf("  FAULT: \"active\" failed\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
  });

  // Each pair makes a distinct nick c<i> join and leave, so after the burst the list should hold
  // the original members again; e.g. pairs 2 gives c0 JOIN, c0 PART, c1 JOIN, c1 PART.
  std::string burst;
  for (int i = 0; i < pairs; ++i) {
    const std::string who = ":c" + std::to_string(i) + "!churn@host.example ";
    burst += who + "JOIN #big\r\n" + who + "PART #big :bye\r\n";
  }
  // The marker comes from an existing member after every pair, so its arrival at the page means
  // the whole burst was handled.
  burst += ":m0_0!user@host.example PRIVMSG #big :CHURN-END\r\n";
  const int64_t cpu0 = cpuMicros(v.pid());
  t0 = Clock::now();
  // t0 is written before started is set, so the asker only reads t0 once it holds the burst's
  // start.
  started = true;
  peer.send(burst);
  // Up to ten minutes for the marker; the CPU sample right after covers only the burst.
  const bool arrived = waitUntil([&] { return markerNs >= 0; }, 600s);
  const auto t1 = Clock::time_point(std::chrono::nanoseconds(markerNs.load()));
  const int64_t cpu1 = cpuMicros(v.pid());
  // Keeps timing requests a little past the marker before stopping the asker.
  std::this_thread::sleep_for(100ms);
  stop = true;
  asker.join();
  if (!arrived) return printf("  FAULT: the marker never reached the page\n"), 1;

  size_t listed = 0;
  bool churnLeft = false;
  {
    std::lock_guard lk(mu);
    auto j = nlohmann::json::parse(lastUsers);
    listed = j["users"].size();
    // Entries are read as arrays whose first element is the nick; any nick starting with 'c' means
    // a churn nick is still listed.
    for (const auto& u : j["users"])
      if (u[0].get<std::string>().rfind('c', 0) == 0) churnLeft = true;
  }
  printf("  handled in %.3f s (first JOIN sent to the marker read by the page), vesk CPU %.3f s\n",
         std::chrono::duration<double>(t1 - t0).count(), (cpu1 - cpu0) / 1e6);
  printf("  sent to the page: %.1f MB in %lld member lists\n", (v.stream->bytes() - bytes0) / 1e6,
         static_cast<long long>(usersEvents - users0));
  printf("  \"active\" answered: %zu requests, median %.2f ms, p99 %.2f ms, max %.2f ms\n", waits.size(),
         median(waits), percentile(waits, 99), percentile(waits, 100));
  for (auto [at, w] : slow) printf("    slow \"active\": sent %.0f ms into the burst, answered after %.0f ms\n", at, w);
  // Correct means the original members plus the client itself, with no churn nick.
  printf("  last list: %zu members %s\n", listed,
         listed == static_cast<size_t>(members) + 1 && !churnLeft ? "(correct)" : "(FAULT: expected the original members)");
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  try {
    bench::Options o(argc, argv);
    return bench::run(o.num("members", 20000), o.num("pairs", 2000), o.num("gap-ms", 10),
                      o.str("vesk", bench::defaultVesk()));
  } catch (const std::exception& e) {
    fprintf(stderr, "churn: %s\n", e.what());
    return 1;
  }
}
