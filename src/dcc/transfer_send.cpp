// Offering and sending a file: blocks written ahead of the acknowledgements, which a second task
// reads; the sender waits at most the final limit for the last one.
#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "config/store.h"
#include "dcc/io_ops.h"
#include "dcc/negotiate.h"
#include "dcc/transfer.h"
#include "irc/conn.h"

namespace vesk::dcc {

namespace {

struct Readable {
  bool ok = false;
  int64_t size = 0;
};

struct Block {
  std::string data;
  std::string error;
};

std::function<Readable()> checkReadableJob(std::filesystem::path path) {
  return [path] {
    std::error_code ec;
    // Must be a regular file that opens for reading; it is closed at once, and its size becomes
    // the offered size.
    if (!std::filesystem::is_regular_file(path, ec)) return Readable{};
    std::FILE* f = openFile(path, "rb");
    if (!f) return Readable{};
    std::fclose(f);
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? Readable{} : Readable{true, static_cast<int64_t>(size)};
  };
}

std::function<Opened()> openSourceJob(std::filesystem::path path) {
  return [path] {
    std::FILE* f = openFile(path, "rb");
    return f ? Opened{f, ""} : Opened{nullptr, std::strerror(errno)};
  };
}

std::function<Block()> readBlockJob(std::FILE* f, size_t want) {
  return [f, want] {
    Block b;
    b.data.resize(want);
    const size_t n = std::fread(b.data.data(), 1, want, f);
    b.data.resize(n);
    // An error is reported only when nothing was read; a short read returns what it got, and an
    // empty block without error means the end of the file.
    if (n == 0 && std::ferror(f)) b.error = std::strerror(errno);
    return b;
  };
}

struct AckState {
  explicit AckState(asio::io_context& io) : finished(io) {}
  Signal finished;
};

// Reads 4-byte big-endian counts, each within ackRead, until one equals want or a read fails or
// times out; other counts are ignored. finished is notified on every way out.
asio::awaitable<void> ackReader(Registry& r, std::shared_ptr<tcp::socket> s, uint32_t want,
                                std::shared_ptr<AckState> st) {
  std::array<unsigned char, 4> b{};
  for (;;) {
    auto [ec, n] = co_await readExactly(*s, asio::buffer(b), r.env.timings.ackRead);
    if (ec) break;
    const uint32_t v = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    if (v == want) break;
  }
  st->finished.notify();
}

// Our own offer is out: listen for the peer, or wait for the passive reply.
asio::awaitable<void> offerFile(Registry& r, DccPtr d) {
  bool passive;
  int64_t size;
  {
    std::lock_guard lk(d->mu);
    passive = d->Passive;
    size = d->Size;
  }
  if (passive) {
    const std::string token = randToken();
    {
      std::lock_guard lk(d->mu);
      d->Token = token;
    }
    // Address and port 0 0 mark the offer passive; the peer's reply carries the token back, and
    // passiveReply finds this record through dccFindToken while it is still waiting.
    dccCTCP(r, d, fmt::format("DCC SEND {} 0 0 {} {}", dccQuote(d->File), size, token));
    // Fails the record if it is still waiting after passiveReplyWait; any state change before then
    // bumps gen and voids this timer.
    r.later(d, r.env.timings.passiveReplyWait, [&r](const DccPtr& rec) {
      if (stateOf(rec) == "waiting") r.dccSetState(rec, "failed", rec->Nick + " didn't accept in time");
    });
    co_return;
  }
  auto adv = co_await dccAdvertise(r, d);
  // An empty result means dccAdvertise has already failed the record.
  if (!adv) co_return;
  const auto& [ln, port, ip] = *adv;
  // The state may have changed while the port was opened, for example to cancelled; the listener
  // is then closed and nothing is offered.
  if (stateOf(d) != "waiting") {
    error_code ec;
    ln->close(ec);
    co_return;
  }
  dccCTCP(r, d, fmt::format("DCC SEND {} {} {} {}", dccQuote(d->File), ip, port, size));
  dccAcceptAndRun(r, d, ln, r.env.timings.offerAcceptWait);
}

// Parameters are taken by value so the coroutine frame owns its copies after dccStartSend returns.
asio::awaitable<void> startSend(Registry& r, std::string cid, std::string nick, std::filesystem::path path,
                                std::string name) {
  const std::function<Readable()> checkReadable = checkReadableJob(path);
  auto st = co_await onDisk<Readable>(r, checkReadable);
  // An unreadable file creates no record; the error goes to the connection if it still exists.
  if (!st.ok) {
    if (auto c = r.env.conn(cid)) {
      c->aline(LineKind::Error, "DCC: can't read " + utf8(path));
    }
    co_return;
  }
  auto d = std::make_shared<DCC>();
  d->Kind = "send";
  d->CID = cid;
  d->Nick = nick;
  d->File = safeFileName(name);
  d->Path = utf8(path);
  d->Size = st.size;
  d->State = "waiting";
  d->Passive = r.env.store.settings()->DccPassive;
  r.dccNew(d);
  r.dccLine(d, LineKind::Info,
            fmt::format("DCC: offering {} ({}) to {} - waiting for them to accept...", d->File, fmtBytes(st.size), nick));
  co_await offerFile(r, d);
}

}  // namespace

void dccStartSend(Registry& r, const std::string& cid, const std::string& nick, const std::filesystem::path& path,
                  const std::string& name) {
  spawn(r, startSend(r, cid, nick, path, name));
}

asio::awaitable<void> dccSendData(Registry& r, DccPtr d, std::shared_ptr<tcp::socket> s) {
  std::string pathText;
  int64_t size;
  {
    std::lock_guard lk(d->mu);
    pathText = d->Path;
    size = d->Size;
  }
  const auto path = fsPath(pathText);
  const std::function<Opened()> openSource = openSourceJob(path);
  auto opened = co_await onDisk<Opened>(r, openSource);
  if (!opened.f) {
    if (stateOf(d) == "active") r.dccSetState(d, "failed", "Can't read the file: " + opened.error);
    error_code ec;
    s->close(ec);
    co_return;
  }
  std::FILE* f = opened.f;
  auto acks = std::make_shared<AckState>(r.env.io);
  // Started before the first block so acknowledgements are read while blocks are written ahead of
  // them; it waits for size modulo 2^32, the form the receiver counts in.
  spawn(r, ackReader(r, s, static_cast<uint32_t>(static_cast<uint64_t>(size)), acks));
  int64_t sent = 0;
  std::string failure;
  while (sent < size) {
    // Reads at most what remains of the offered size, so a file that grew since the offer sends
    // only the offered bytes.
    const size_t want = static_cast<size_t>(std::min<int64_t>(kBlock, size - sent));
    const std::function<Block()> readBlock = readBlockJob(f, want);
    auto block = co_await onDisk<Block>(r, readBlock);
    if (!block.error.empty()) {
      // A read error is not the end of the file: never report it as sent.
      failure = "Can't read the file: " + block.error;
      break;
    }
    if (block.data.empty()) {
      failure = "Can't read the file: it became shorter than offered";
      break;
    }
    const error_code ec = co_await writeAll(*s, asio::buffer(block.data), r.env.timings.writeLimit);
    if (ec) {
      failure = "Connection lost: " + ec.message();
      break;
    }
    sent += static_cast<int64_t>(block.data.size());
    dccProgress(r, d, static_cast<int64_t>(block.data.size()));
  }
  // Only after a full send, waits at most finalAck for the ack reader to end; an empty file waits
  // for a count of 0.
  if (failure.empty()) co_await acks->finished.wait(r.env.timings.finalAck);
  const std::function<int()> closeSource = [f] { return std::fclose(f); };
  co_await onDisk<int>(r, closeSource);
  // Only a record still active gets a final state; cancelled or already-failed ones keep theirs.
  if (stateOf(d) == "active") {
    if (!failure.empty()) {
      r.dccSetState(d, "failed", failure);
    } else {
      r.dccSetState(d, "done", "");
      r.dccLine(d, LineKind::Info, fmt::format("DCC: sent {} to {} ({})", d->File, d->Nick, fmtBytes(size)));
    }
  }
  // Closing the socket also ends an ack reader still waiting on it.
  error_code ec;
  s->close(ec);
}

}  // namespace vesk::dcc
