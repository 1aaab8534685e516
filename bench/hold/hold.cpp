// Held state: 20 channel windows filled past their line cap plus idle connections; the
// process's memory, and what one snapshot for a newly opened page costs.
#include <cstdio>
#include <thread>

#include "harness/clients.h"
#include "harness/irc_peer.h"
#include "harness/options.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

const char* kText = "a held line of chat with some words in it to make it about as long as the usual ones";

// Fills the channels through one IRC peer, reads memory, then times each new event stream's first
// event. The first step that fails prints a FAULT line and returns 1.
int run(int channels, int fill, int idle, int pages, const std::string& binary) {
  printf("hold: %d channels of %d lines (cap 1500), %d idle connections; %d new pages\n", channels, fill, idle,
         pages);
  TempDir d("vesk-hold");
  Listener l;
  std::atomic<bool> marker{false};
  // The callback runs on the stream's reader thread, so the marker is an atomic flag that
  // waitUntil polls.
  Vesk v(binary, d.path, [&](std::string_view ev) {
    if (ev.find("HOLD-END") != std::string_view::npos) marker = true;
  });
  v.connect(l.port, "vbench");
  auto chat = std::make_unique<IrcPeer>(l.accept(20s));
  if (chat->registerClient(20s).empty()) return printf("  FAULT: no registration\n"), 1;
  std::vector<std::unique_ptr<IrcPeer>> idlers;
  for (int j = 0; j < idle; ++j) {
    // Each extra network dials the same listener, and its accepted socket is registered so the
    // connection stays open and idle.
    auto a = v.post("connect", R"({"net":{"name":"idle)" + std::to_string(j) + R"(","host":"127.0.0.1","port":)" +
                                  std::to_string(l.port) + R"(,"nick":"vidle"}})");
    if (!a) return printf("  FAULT: connect\n"), 1;
    idlers.push_back(std::make_unique<IrcPeer>(l.accept(20s)));
    if (idlers.back()->registerClient(20s).empty()) return printf("  FAULT: no registration\n"), 1;
  }
  for (int k = 0; k < channels; ++k) chat->join("#hold" + std::to_string(k), memberNicks(k, 50));
  std::string all;
  // Lines are interleaved across channels and sent as one buffer: a fill of 1600 over 20 channels
  // builds 32,000 lines, 1600 per channel.
  for (int i = 0; i < fill; ++i)
    for (int k = 0; k < channels; ++k)
      all += ":m" + std::to_string(k) + "_" + std::to_string(i % 50) + "!user@host.example PRIVMSG #hold" +
             std::to_string(k) + " :" + std::to_string(i) + " " + kText + "\r\n";
  // The marker is appended after every fill line, so waiting for it waits for the whole buffer to
  // be taken in.
  all += ":m0_0!user@host.example PRIVMSG #hold0 :HOLD-END\r\n";
  chat->send(all);
  if (!waitUntil([&] { return marker.load(); }, 300s)) return printf("  FAULT: the marker never arrived\n"), 1;
  chat->sync(30s);
  std::this_thread::sleep_for(500ms);
  // VmRSS is the current resident memory and VmHWM its peak, both in KiB and printed in MiB.
  printf("  RSS %.1f MiB (peak %.1f MiB)\n", statusKiB(v.pid(), "VmRSS") / 1024.0,
         statusKiB(v.pid(), "VmHWM") / 1024.0);

  std::vector<double> ms;
  size_t size = 0;
  for (int p = 0; p < pages; ++p) {
    // Each pass opens a fresh stream, and first keeps the size of its first event, the snapshot.
    // The size printed is the last page's.
    std::atomic<size_t> first{0};
    StreamReader page(v.port, v.token, [&](std::string_view ev) {
      if (first == 0) first = ev.size();
    });
    // firstEventAfter holds a value once the first event has been read completely, and its
    // duration from connect is the figure recorded.
    if (!waitUntil([&] { return page.firstEventAfter().has_value(); }, 30s))
      return printf("  FAULT: no snapshot\n"), 1;
    ms.push_back(std::chrono::duration<double, std::milli>(*page.firstEventAfter()).count());
    size = first;
  }
  printf("  snapshot to a new page: median %.1f ms, max %.1f ms (connect to the last byte read); %.2f MB\n",
         median(ms), percentile(ms, 100), size / 1e6);
  printf("  RSS after the pages %.1f MiB\n", statusKiB(v.pid(), "VmRSS") / 1024.0);
  return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  try {
    bench::Options o(argc, argv);
    return bench::run(o.num("channels", 20), o.num("fill", 1600), o.num("idle", 5), o.num("pages", 7),
                      o.str("vesk", bench::defaultVesk()));
  } catch (const std::exception& e) {
    fprintf(stderr, "hold: %s\n", e.what());
    return 1;
  }
}
