// DCC file transfer speed of the real vesk binary over loopback, each way, against a raw socket copy
// of the same size measured in the same run. A scripted IRC server carries the CTCP offers; the
// other side of each transfer is plain C++ speaking DCC SEND with 4-byte acknowledgements.
//
//   dcc_transfer_bench [MiB, default 1024] [rounds, default 3]
//
// Every round runs the raw copy, Vesk receiving and Vesk sending, one after the other, so a
// machine that gets busier or quieter affects all three alike; the medians are printed last.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "integration/support/vesk_process.h"
#include "support/fake_irc_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using vesk::test::FakeIrcServer;
using vesk::test::VeskProcess;
using Clock = std::chrono::steady_clock;

// Size in bytes of every socket read and write buffer and of the pattern block.
constexpr std::size_t kBlock = 65536;
// How long finalState waits for a transfer to end.
constexpr auto kTransferLimit = 600s;

// Every failure throws; main catches it, prints it and exits with 1.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// ---- raw sockets

int listenLoopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    fail(std::string("listen: ") + std::strerror(errno));
  }
  port = ntohs(a.sin_port);
  return fd;
}

int acceptOne(int listenFd, std::chrono::milliseconds timeout) {
  pollfd p{listenFd, POLLIN, 0};
  // Fails on a time-out as well as on a poll error.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) fail("nobody connected");
  int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) fail(std::string("accept: ") + std::strerror(errno));
  return fd;
}

int connectTo(uint32_t ip, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    fail(std::string("connect: ") + std::strerror(errno));
  }
  return fd;
}

void writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE. EINTR retries, and
    // any other error or a zero-byte send throws.
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) fail(std::string("send: ") + std::strerror(errno));
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Writes `size` bytes in blocks from `block`.
void sendBytes(int fd, const std::string& block, std::uint64_t size) {
  for (std::uint64_t left = size; left > 0;) {
    // The last write is short: 100000 bytes with a 65536-byte block go out as 65536 and then
    // 34464.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    writeAll(fd, block.data(), n);
    left -= n;
  }
}

void putAck(char out[4], std::uint64_t total) {
  // DCC acknowledgements carry the running total in 32 bits, network order. The cast keeps only
  // the low 32 bits, so a total of exactly 4 GiB is written as 0.
  const uint32_t v = htonl(static_cast<uint32_t>(total));
  std::memcpy(out, &v, 4);
}

// ---- one measured copy each

// A plain socket copy over loopback: connect, write `size` bytes, the reader drains them.
double rawCopySeconds(const std::string& block, std::uint64_t size) {
  int port = 0;
  const int ln = listenLoopback(port);
  // The writer connects before the accept below, so it may already be sending when the clock
  // starts; the reader counts bytes until it has `size`.
  std::thread writer([&] {
    const int fd = connectTo(INADDR_LOOPBACK, port);
    sendBytes(fd, block, size);
    ::close(fd);
  });
  const int fd = acceptOne(ln, 10s);
  const auto start = Clock::now();
  std::vector<char> buf(kBlock);
  std::uint64_t got = 0;
  while (got < size) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    // Zero or an error before `size` bytes have arrived throws.
    if (n <= 0) fail("raw copy ended early");
    got += static_cast<std::uint64_t>(n);
  }
  // Measured before the writer is joined, so only the reader's receive time counts.
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  writer.join();
  ::close(fd);
  ::close(ln);
  return secs;
}

class Bench {
 public:
  explicit Bench(std::uint64_t size) : size_(size), block_(kBlock, '\0') {
    // A fixed repeating pattern, so the data is not all zeros.
    for (std::size_t i = 0; i < block_.size(); ++i) block_[i] = static_cast<char>((i * 131 + 7) & 0xff);
    fs::create_directories(dir_.path() / "out");
    // The source of Vesk's sends: written once, read from the page cache after the first round.
    source_ = dir_.path() / "out" / "source.bin";
    std::ofstream out(source_, std::ios::binary);
    for (std::uint64_t left = size_; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block_.size()));
      out.write(block_.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    if (!out.flush()) fail("cannot write " + source_.string());

    const json settings = {{"dccDir", (dir_.path() / "in").string()}, {"dccIP", "127.0.0.1"}, {"logging", false}};
    vesk_ = std::make_unique<VeskProcess>(dir_.path() / "data", settings);
    cid_ = vesk_->connect({{"host", "127.0.0.1"}, {"port", irc_.port()}, {"nick", "vbench"}});
    // Registration as the scripted server sees it: wait for USER, offer an empty capability list,
    // wait for CAP END and send 001. Then wait until Vesk reports the connection as connected.
    if (!irc_.accept(10s) || !irc_.waitForPrefix("USER ", 10s)) fail("vesk did not connect to the IRC server");
    irc_.send(":irc.bench CAP * LS :");
    irc_.waitForPrefix("CAP END", 10s);
    irc_.send(":irc.bench 001 vbench :Welcome vbench");
    if (!vesk_->waitFor({{"t", "conn"}, {"conn", {{"id", cid_}, {"state", "connected"}}}}, 0, 10s)) {
      fail("vesk did not register\n" + vesk_->transcript());
    }
  }

  // Vesk accepts an active offer from a raw sender; seconds from the data connection to the final
  // acknowledgement.
  double receiveSeconds() {
    int port = 0;
    const int ln = listenLoopback(port);
    // This round waits only for events from this mark on.
    const std::size_t from = vesk_->mark();
    irc_.send(":peer!p@127.0.0.1 PRIVMSG vbench :\001DCC SEND bench.bin 2130706433 " + std::to_string(port) + " " +
              std::to_string(size_) + "\001");
    auto offer = vesk_->waitFor({{"t", "dcc"}, {"d", {{"kind", "get"}, {"state", "offer"}}}}, from, 30s);
    if (!offer) fail("no offer in vesk\n" + vesk_->transcript(from));
    const json id = (*offer)["d"]["id"];
    vesk_->post("dccaccept", {{"id", id}});

    // Vesk connects after the accept request, and the clock starts at that connection.
    const int fd = acceptOne(ln, 30s);
    const auto start = Clock::now();
    std::atomic<bool> acked{false};
    // Reads 4-byte acknowledgements, joining partial reads, until one equals the full size or the
    // socket ends. It runs beside the sender so acknowledgements are drained while the data is
    // still being written.
    std::thread acks([&] {
      char a[4];
      std::size_t have = 0;
      char want[4];
      putAck(want, size_);
      for (;;) {
        ssize_t n = ::recv(fd, a + have, 4 - have, 0);
        if (n <= 0) return;
        have += static_cast<std::size_t>(n);
        if (have < 4) continue;
        have = 0;
        if (std::memcmp(a, want, 4) == 0) {
          acked = true;
          return;
        }
      }
    });
    sendBytes(fd, block_, size_);
    acks.join();
    // Stops after the final acknowledgement, not after the last write.
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    ::close(ln);
    // A socket end before the full-size acknowledgement throws here.
    if (!acked) fail("vesk did not acknowledge the whole file");
    const json done = finalState(id);
    if (done["state"] != "done") fail("vesk's download ended " + done.dump());
    // Removes the download so the rounds do not pile up files under in/.
    fs::remove(done["path"].get<std::string>());
    answerPings();
    return secs;
  }

  // Vesk offers a file actively; a raw receiver connects, reads and acknowledges every block.
  double sendSeconds() {
    const std::size_t from = vesk_->mark();
    // Posts the command text to the input endpoint, addressing the file to the nick peer.
    vesk_->post("input", {{"cid", cid_}, {"key", "*"}, {"text", "/dcc send peer " + source_.string()}});
    // The offer arrives at the scripted server as a CTCP line.
    auto offer = irc_.waitFor([](const std::string& l) { return l.find("\001DCC SEND ") != std::string::npos; }, 30s);
    if (!offer) fail("vesk sent no offer\n" + vesk_->transcript(from));
    // PRIVMSG peer :\001DCC SEND source.bin <ip> <port> <size>\001
    unsigned long ip = 0;
    int port = 0;
    // The predicate above guarantees that "DCC SEND " is in the line, so find succeeds. The file
    // name must be source.bin, and the IP is read in its decimal integer form.
    if (std::sscanf(offer->c_str() + offer->find("DCC SEND "), "DCC SEND source.bin %lu %d", &ip, &port) != 2) {
      fail("unexpected offer: " + *offer);
    }
    const int fd = connectTo(static_cast<uint32_t>(ip), port);
    const auto start = Clock::now();
    std::vector<char> buf(kBlock);
    std::uint64_t got = 0;
    char ack[4];
    // Acknowledges each read with the running total; e.g. reads of 65536 and 30000 bytes send
    // 65536 and then 95536.
    while (got < size_) {
      ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) fail("vesk's send ended early at " + std::to_string(got));
      got += static_cast<std::uint64_t>(n);
      putAck(ack, got);
      writeAll(fd, ack, 4);
    }
    // Stops when the last byte arrives.
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    // The send record is found from the mark, and finalState then waits on its id before the
    // socket closes.
    auto rec = vesk_->waitFor({{"t", "dcc"}, {"d", {{"kind", "send"}}}}, from, 30s);
    if (!rec) fail("no send record\n" + vesk_->transcript(from));
    const json done = finalState((*rec)["d"]["id"]);
    ::close(fd);
    if (done["state"] != "done") fail("vesk's send ended " + done.dump());
    answerPings();
    return secs;
  }

 private:
  json finalState(const json& id) {
    auto ev = vesk_->waitFor(
        [&](const json& e) {
          if (!vesk::test::matches(e, {{"t", "dcc"}, {"d", {{"id", id}}}})) return false;
          const auto& s = e["d"]["state"];
          return s == "done" || s == "failed" || s == "cancelled";
        },
        0, kTransferLimit);
    if (!ev) fail("transfer did not end\n" + vesk_->transcript());
    return (*ev)["d"];
  }

  // The connection's keep-alive must not time out over a long run.
  void answerPings() {
    // Any PING seen within 50 ms gets a PONG with the same argument; e.g. PING :x is answered PONG
    // :x.
    for (const auto& l : irc_.drain(50ms)) {
      if (l.rfind("PING ", 0) == 0) irc_.send("PONG " + l.substr(5));
    }
  }

  std::uint64_t size_;
  std::string block_;
  // Members are built in declaration order and destroyed in reverse, so the Vesk process and the
  // IRC server end before the temporary directory goes.
  vesk::test::TempDir dir_;
  fs::path source_;
  FakeIrcServer irc_;
  std::unique_ptr<VeskProcess> vesk_;
  std::string cid_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // Sorts its own copy, and an even count averages the middle two; e.g. 1,2,3,4 gives 2.5. main
  // runs at least one round, so the vector is never empty.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// MiB per second; e.g. 1 GiB in 2 s gives 512.
double mibPerSec(std::uint64_t size, double secs) { return static_cast<double>(size) / (1024.0 * 1024.0) / secs; }

}  // namespace

int main(int argc, char** argv) {
  try {
    // The arguments are MiB and rounds; stoull and stoi throw on non-numbers, which main reports.
    const std::uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    if (mib == 0 || rounds <= 0) fail("usage: dcc_transfer_bench [MiB] [rounds]");
    const std::uint64_t size = mib * 1024 * 1024;
    Bench bench(size);
    std::vector<double> raw, recv, send, recvRatio, sendRatio;
    std::printf("DCC transfer over loopback, %llu MiB, %d rounds\n", static_cast<unsigned long long>(mib), rounds);
    std::printf("%-6s %18s %24s %24s\n", "round", "raw copy", "vesk receives", "vesk sends");
    for (int r = 1; r <= rounds; ++r) {
      // Each round runs the raw copy, Vesk receiving and Vesk sending, in that order. A ratio is
      // raw time over Vesk time, so 1.00 means as fast as the raw copy and 0.50 half as fast.
      const double t0 = rawCopySeconds(std::string(kBlock, 'x'), size);
      const double t1 = bench.receiveSeconds();
      const double t2 = bench.sendSeconds();
      raw.push_back(t0);
      recv.push_back(t1);
      send.push_back(t2);
      recvRatio.push_back(t0 / t1);
      sendRatio.push_back(t0 / t2);
      std::printf("%-6d %7.2f s %6.0f MiB/s %7.2f s %6.0f MiB/s %4.2f %7.2f s %6.0f MiB/s %4.2f\n", r, t0,
                  mibPerSec(size, t0), t1, mibPerSec(size, t1), t0 / t1, t2, mibPerSec(size, t2), t0 / t2);
      std::fflush(stdout);
    }
    std::printf("median raw copy      %7.2f s  %6.0f MiB/s\n", median(raw), mibPerSec(size, median(raw)));
    // Reports the median of the per-round ratios, not the ratio of the medians.
    std::printf("median vesk receives %7.2f s  %6.0f MiB/s  %.2f of raw speed\n", median(recv),
                mibPerSec(size, median(recv)), median(recvRatio));
    std::printf("median vesk sends    %7.2f s  %6.0f MiB/s  %.2f of raw speed\n", median(send),
                mibPerSec(size, median(send)), median(sendRatio));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dcc_transfer_bench: %s\n", e.what());
    return 1;
  }
}
