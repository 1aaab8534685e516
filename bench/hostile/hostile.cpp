// Memory a hostile server and a hostile DCC peer cannot grow: four query windows of 600 lines of
// almost 1 MiB each, a page that stops reading meanwhile, then a DCC chat peer sending 256 MiB
// without a line feed. Prints the process's peak resident memory against the budget; exit code 1
// when it is passed or the stalled page was neither dropped nor kept within the budget.
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "harness/clients.h"
#include "harness/irc_peer.h"
#include "harness/options.h"

namespace bench {
namespace {

using namespace std::chrono_literals;

double peakMiB(pid_t pid) { return statusKiB(pid, "VmHWM") / 1024.0; }

// A page that opens its event stream and never reads it.
int stalledPage(const Vesk& v) {
  const int fd = connectLocal(v.port);
  writeAll(fd, "GET /api/events?t=" + v.token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(v.port) + "\r\n\r\n");
  return fd;
}

// True when the server has closed the stream: everything it sent can be read up to the end.
bool closedByServer(int fd, std::chrono::milliseconds timeout) {
  timeval tv{0, 100000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buf[65536];
  const auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
  }
  return false;
}

int run(int queries, int lines, int dccMiB, int budgetMiB, const std::string& binary) {
  printf("hostile: %d query windows x %d lines of ~1 MiB, a stalled page, a DCC chat peer sending %d MiB "
         "without a line feed; budget %d MiB\n",
         queries, lines, dccMiB, budgetMiB);
  std::signal(SIGPIPE, SIG_IGN);
  TempDir d("vesk-hostile");
  Listener l;
  std::atomic<bool> marker{false};
  Vesk v(binary, d.path, [&](std::string_view ev) {
    if (ev.find("HOSTILE-END") != std::string_view::npos) marker = true;
  });
  v.connect(l.port, "vbench");
  IrcPeer server(l.accept(20s));
  if (server.registerClient(20s).empty()) return printf("  FAULT: no registration\n"), 1;
  printf("  at rest: RSS %.1f MiB\n", statusKiB(v.pid(), "VmRSS") / 1024.0);

  const int page = stalledPage(v);
  const std::string body(1024 * 1024 - 200, 'x');
  for (int i = 0; i < lines; ++i)
    for (int q = 0; q < queries; ++q)
      if (!server.send(":flood" + std::to_string(q) + "!u@h PRIVMSG vbench :" + std::to_string(i) + body + "\r\n"))
        return printf("  FAULT: the server link ended at line %d\n", i), 1;
  server.send(":flood0!u@h PRIVMSG vbench :HOSTILE-END\r\n");
  if (!waitUntil([&] { return marker.load(); }, 600s)) return printf("  FAULT: the marker never arrived\n"), 1;
  server.sync(30s);
  printf("  after the flood: RSS %.1f MiB, peak %.1f MiB\n", statusKiB(v.pid(), "VmRSS") / 1024.0, peakMiB(v.pid()));
  const bool pageDropped = closedByServer(page, 20s);
  close(page);
  printf("  the stalled page was %s\n", pageDropped ? "dropped" : "NOT dropped");

  // A DCC chat offered by a peer that then never sends a line feed.
  Listener dcc;
  server.send(":chatter!u@h PRIVMSG vbench :\x01" "DCC CHAT chat 2130706433 " + std::to_string(dcc.port) + "\x01\r\n");
  server.sync(30s);
  if (!v.post("dccaccept", R"({"id":"d1"})")) return printf("  FAULT: dccaccept\n"), 1;
  const int peer = dcc.accept(20s);
  if (peer < 0) return printf("  FAULT: Vesk did not dial the chat\n"), 1;
  const std::string chunk(1024 * 1024, 'y');
  int sent = 0;
  while (sent < dccMiB && writeAll(peer, chunk)) ++sent;
  close(peer);
  server.sync(30s);
  printf("  DCC chat: %d MiB taken before %s; RSS %.1f MiB\n", sent,
         sent < dccMiB ? "Vesk closed the chat" : "the peer stopped", statusKiB(v.pid(), "VmRSS") / 1024.0);

  const double peak = peakMiB(v.pid());
  printf("  peak RSS %.1f MiB of a budget of %d MiB: %s\n", peak, budgetMiB, peak < budgetMiB ? "within" : "PASSED");
  return peak < budgetMiB ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  try {
    bench::Options o(argc, argv);
    return bench::run(o.num("queries", 4), o.num("lines", 600), o.num("dcc", 256), o.num("budget", 128),
                      o.str("vesk", bench::defaultVesk()));
  } catch (const std::exception& e) {
    fprintf(stderr, "hostile: %s\n", e.what());
    return 1;
  }
}
