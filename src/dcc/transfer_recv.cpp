// Receiving a file: blocks from the peer written on the DCC job thread, each acknowledged once it
// is written; never more than the announced size.
#include <boost/asio/write.hpp>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "dcc/io_ops.h"
#include "dcc/transfer.h"
#include "irc/conn.h"

namespace vesk::dcc {

namespace {

// The 4-byte acknowledgements: one write in flight; a newer count replaces one still waiting,
// since every count covers the ones before it. Write errors are ignored.
struct Acks : std::enable_shared_from_this<Acks> {
  explicit Acks(std::shared_ptr<tcp::socket> s) : sock(std::move(s)) {}
  std::shared_ptr<tcp::socket> sock;
  // The buffer async_write reads from must outlive the write, so it is a member rather than a
  // local of start.
  std::array<unsigned char, 4> bytes{};
  // The newest count not yet written: counts 1000, 2000, 3000 arriving during one write leave 3000
  // here, and 2000 is never sent.
  std::optional<uint32_t> next;
  bool writing = false;
  // Created only by flush; start notifies it once nothing is left to write.
  std::unique_ptr<Signal> drained;

  void send(uint32_t v) {
    next = v;
    if (!writing) start();
  }
  void start() {
    if (!next) {
      writing = false;
      if (drained) drained->notify();
      return;
    }
    const uint32_t v = *next;
    next.reset();
    // Big-endian: a count of 70000 (0x00011170) goes out as 00 01 11 70.
    bytes = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
             static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    writing = true;
    asio::async_write(*sock, asio::buffer(bytes), [self = shared_from_this()](error_code ec, size_t) {
      // After a failed write the waiting count is dropped, so start ends the chain and wakes
      // flush; a later send begins a new write.
      if (ec) self->next.reset();
      self->start();
    });
  }
  // Waits until the last count went out (or the limit passed).
  asio::awaitable<void> flush(asio::io_context& io, Millis limit) {
    // With no write in flight every count has gone out; otherwise wait, at most limit, for start
    // to signal the end.
    if (!writing) co_return;
    drained = std::make_unique<Signal>(io);
    co_await drained->wait(limit);
  }
};

std::function<Opened()> openTargetJob(std::filesystem::path path) {
  return [path] {
    std::FILE* f = openFile(path, "wb");
    return f ? Opened{f, ""} : Opened{nullptr, std::strerror(errno)};
  };
}

std::function<std::string()> writeBlockJob(std::FILE* f, std::shared_ptr<std::string> block) {
  return [f, block] {
    // Flushed after each block so the bytes are handed to the system before their count is
    // acknowledged.
    if (std::fwrite(block->data(), 1, block->size(), f) != block->size() || std::fflush(f) != 0)
      return std::string(std::strerror(errno));
    return std::string();
  };
}

std::function<std::string()> closeTargetJob(std::FILE* f) {
  return [f] {
    return std::fclose(f) == 0 ? std::string() : std::string(std::strerror(errno));
  };
}

std::function<int()> removeTargetJob(std::filesystem::path path) {
  return [path] {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // A failed remove is ignored; the int exists only as the job's result.
    return 0;
  };
}

}  // namespace

asio::awaitable<void> dccReceive(Registry& r, DccPtr d, std::shared_ptr<tcp::socket> s) {
  std::string pathText;
  int64_t size;
  {
    std::lock_guard lk(d->mu);
    pathText = d->Path;
    size = d->Size;
  }
  const auto path = fsPath(pathText);
  const std::function<Opened()> openTarget = openTargetJob(path);
  auto opened = co_await onDisk<Opened>(r, openTarget);
  if (!opened.f) {
    // Failed only while still active, so a record cancelled meanwhile keeps its state.
    if (stateOf(d) == "active") r.dccSetState(d, "failed", "Can't save the file: " + opened.error);
    error_code ec;
    s->close(ec);
    co_return;
  }
  std::FILE* f = opened.f;
  auto acks = std::make_shared<Acks>(s);
  auto buf = std::make_unique<char[]>(kBlock);
  int64_t total = 0;
  std::string writeError;
  for (;;) {
    size_t want = kBlock;
    // With a known size each read asks for at most the rest, so nothing beyond the announced size
    // is taken: with 500 bytes left, want is 500. A size of 0 or -1 reads whole blocks until the
    // connection ends.
    if (size > 0) want = static_cast<size_t>(std::min<int64_t>(kBlock, size - total));
    auto [ec, n] = co_await readSome(*s, asio::buffer(buf.get(), want), r.env.timings.readLimit);
    // Bytes are written before ec is looked at, so data arriving together with the end of the
    // stream is kept.
    if (n > 0) {
      auto block = std::make_shared<std::string>(buf.get(), n);
      const std::function<std::string()> writeBlock = writeBlockJob(f, block);
      writeError = co_await onDisk<std::string>(r, writeBlock);
      if (!writeError.empty()) break;
      total += static_cast<int64_t>(n);
      // Sent only after the block is written. Counts wrap at 2^32: 5368709120 bytes is
      // acknowledged as 1073741824.
      acks->send(static_cast<uint32_t>(static_cast<uint64_t>(total)));  // modulo 2^32
      dccProgress(r, d, static_cast<int64_t>(n));
    }
    if (ec || (size > 0 && total >= size)) break;
  }
  // Lets the last count go out before the socket is closed below.
  co_await acks->flush(r.env.io, r.env.timings.writeLimit);
  const std::function<std::string()> closeTarget = closeTargetJob(f);
  const std::string closeError = co_await onDisk<std::string>(r, closeTarget);
  if (writeError.empty()) writeError = closeError;
  const std::string state = stateOf(d);
  // A cancelled receive deletes the partial file; states other than cancelled and active are left
  // as they stand.
  if (state == "cancelled") {
    const std::function<int()> removeTarget = removeTargetJob(path);
    co_await onDisk<int>(r, removeTarget);
  } else if (state == "active") {
    if (!writeError.empty()) {
      r.dccSetState(d, "failed", "Can't write the file: " + writeError);
    } else if (size > 0 && total < size) {
      r.dccSetState(d, "failed", fmt::format("Transfer stopped at {} of {}", fmtBytes(total), fmtBytes(size)));
    } else {
      r.dccSetState(d, "done", "");
      r.dccLine(d, LineKind::Info,
                fmt::format("DCC: received {} from {} ({}) - saved in {}", d->File, d->Nick, fmtBytes(total),
                            utf8(path.parent_path())));
    }
  }
  error_code ec;
  s->close(ec);
}

}  // namespace vesk::dcc
