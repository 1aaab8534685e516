// Answers to offers, and making the data connection: dialling, listening, then running it.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fmt/format.h>

#include "dcc/io_ops.h"
#include "dcc/negotiate.h"
#include "dcc/transfer.h"
#include "irc/conn.h"
#include "net/abort_socket.h"

namespace vesk::dcc {

namespace {

// The result of the destination disk job: either a path that now exists as an empty file (created
// is true) or an error text with an empty path.
struct Destination {
  std::filesystem::path path;
  std::string error;  // with its leading text
  bool created = false;
};

// Built by an ordinary function, as onDisk requires. Folder and name are captured by value because
// the job runs later, on the job thread.
std::function<Destination()> makeDestinationJob(std::filesystem::path folder, std::string name) {
  return [folder, name] {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A failure is ignored when the folder exists as a directory anyway.
    if (ec && !std::filesystem::is_directory(folder))
      return Destination{{}, "Can't create the download folder: " + ec.message()};
    auto res = uniquePath(folder, name);
    if (!res.error.empty()) return Destination{{}, "Can't save the file: " + res.error};
    return Destination{res.path, "", true};
  };
}

// Kind "get": the download folder and a new file there; then the passive reply or the dial.
asio::awaitable<void> acceptTask(Registry& r, DccPtr d) {
  if (d->Kind == "get") {
    const auto folder = dccDownloadDir(r);
    const std::function<Destination()> makeDestination = makeDestinationJob(folder, d->File);
    auto dest = co_await onDisk<Destination>(r, makeDestination);
    // A cancel or other state change may have come while the disk job ran.
    if (stateOf(d) != "connecting") {
      // Cancelled meanwhile: the empty file made for it goes too.
      if (dest.created) r.disk.post([p = dest.path] {
        std::error_code ec;
        std::filesystem::remove(p, ec);
      });
      co_return;
    }
    if (!dest.error.empty()) {
      r.dccSetState(d, "failed", dest.error);
      co_return;
    }
    {
      std::lock_guard lk(d->mu);
      // Path is written under the lock because dccCancel reads it under the same lock to delete
      // the file.
      d->Path = utf8(dest.path);
    }
    r.dccEmit(d, true);
  }
  bool passive;
  {
    std::lock_guard lk(d->mu);
    passive = d->Passive;
  }
  if (!passive) {
    dccDialAndRun(r, d);
    co_return;
  }
  // A passive reply is sent over the IRC connection, so without one the reply can't be sent.
  if (!r.env.conn(d->CID)) {
    r.dccSetState(d, "failed", "Not connected");
    co_return;
  }
  // On failure dccAdvertise sets the failed state itself. On success the listener is already in
  // d->ln, so a final state closes it.
  auto adv = co_await dccAdvertise(r, d);
  if (!adv) co_return;
  const auto& [ln, port, ip] = *adv;
  std::string body;
  {
    std::lock_guard lk(d->mu);
    // The IP lookup inside dccAdvertise awaits, so a cancel can land before this point.
    if (d->State != "connecting") {
      error_code ec;
      ln->close(ec);
      co_return;
    }
    // An unknown size (below zero, default -1) is advertised as 0.
    body = d->Kind == "chat"
               ? fmt::format("DCC CHAT chat {} {} {}", ip, port, d->Token)
               : fmt::format("DCC SEND {} {} {} {} {}", dccQuote(d->File), ip, port, std::max<int64_t>(d->Size, 0), d->Token);
  }
  dccCTCP(r, d, body);
  dccAcceptAndRun(r, d, ln, r.env.timings.passiveAcceptWait);
}

asio::awaitable<void> dialTask(Registry& r, DccPtr d, std::shared_ptr<tcp::socket> sock, std::string ip, int port,
                               std::string addr) {
  auto resolver = std::make_shared<tcp::resolver>(r.env.io);
  auto timedOut = std::make_shared<bool>(false);
  // One time limit covers both resolve and connect. later skips the callback once the state has
  // changed, and the callback ends whichever operation is pending.
  r.later(d, r.env.timings.dial, [sock, resolver, timedOut](const DccPtr&) {
    *timedOut = true;
    resolver->cancel();
    net::abortSocket(*sock);
  });
  const std::string service = std::to_string(port);
  auto [rec, results] = co_await resolver->async_resolve(ip, service, asio::as_tuple(asio::use_awaitable));
  error_code ec = rec;
  // A resolve that completes just as the limit fires still counts as aborted. The state is checked
  // again after connect for the same reason.
  if (!ec && (*timedOut || stateOf(d) != "connecting")) ec = asio::error::operation_aborted;
  if (!ec) {
    auto [cec, ep] = co_await asio::async_connect(*sock, results, asio::as_tuple(asio::use_awaitable));
    ec = cec;
    if (!ec && (*timedOut || stateOf(d) != "connecting")) ec = asio::error::operation_aborted;
  }
  if (ec) {
    // When the state is no longer connecting, a cancel or another change has already recorded the
    // outcome.
    if (stateOf(d) == "connecting")
      r.dccSetState(d, "failed",
                    fmt::format("Couldn't connect to {} ({}). They may be behind a router - ask them to turn on "
                                "passive DCC, or turn it on yourself.",
                                d->Nick, addr));
    co_return;
  }
  dccRun(r, d, sock);
}

// Takes a single peer. The listener is closed right after, so any later connection is refused.
asio::awaitable<void> acceptPeer(Registry& r, DccPtr d, std::shared_ptr<tcp::acceptor> ln) {
  auto sock = std::make_shared<tcp::socket>(r.env.io);
  auto [ec] = co_await ln->async_accept(*sock, asio::as_tuple(asio::use_awaitable));
  error_code ignored;
  ln->close(ignored);
  {
    std::lock_guard lk(d->mu);
    // Cleared only when d->ln is still this listener.
    if (d->ln == ln) d->ln.reset();
  }
  if (ec) {
    // A cancel or the time limit in dccAcceptAndRun also ends the accept. After a cancel the state
    // is already final, so nothing is reported here.
    if (stateOf(d) == "waiting")
      r.dccSetState(d, "failed",
                    d->Nick + " didn't connect. Your router may be blocking the DCC port - forward ports " +
                        dccPortsText(r) + " or use passive DCC.");
    co_return;
  }
  dccRun(r, d, sock);
}

}  // namespace

// Detached. The completion handler ignores any exception the task ends with.
void spawn(Registry& r, asio::awaitable<void> task) {
  asio::co_spawn(r.env.io, std::move(task), [](std::exception_ptr) {
    // Nothing on the DCC side may end the process.
  });
}

// Only an offer can be accepted, so a second accept finds "connecting" and does nothing. The state
// changes before the task starts, so acceptTask's later checks compare against it.
void dccAccept(Registry& r, const std::string& id) {
  auto d = r.dccGet(id);
  if (!d || stateOf(d) != "offer") return;
  r.dccSetState(d, "connecting", "");
  spawn(r, acceptTask(r, d));
}

void dccDecline(Registry& r, const std::string& id) {
  auto d = r.dccGet(id);
  if (d && stateOf(d) == "offer") r.dccSetState(d, "declined", "");
}

void dccCancel(Registry& r, const std::string& id) {
  auto d = r.dccGet(id);
  if (!d || isFinal(stateOf(d))) return;
  r.dccSetState(d, "cancelled", "Cancelled");
  std::string path;
  {
    std::lock_guard lk(d->mu);
    if (d->Kind == "get") path = d->Path;
  }
  // After any write already queued; the receiver deletes it again once it has closed it.
  if (!path.empty()) r.disk.post([p = fsPath(path)] {
    std::error_code ec;
    std::filesystem::remove(p, ec);
  });
}

void dccDialAndRun(Registry& r, DccPtr d) {
  std::string ip;
  int port;
  auto sock = std::make_shared<tcp::socket>(r.env.io);
  {
    std::lock_guard lk(d->mu);
    if (isFinal(d->State)) return;  // cancelled before the dial began
    ip = d->IP;
    port = d->Port;
    // The socket is stored before the task exists, so a cancel from here on can end the dial.
    d->nc = sock;  // a cancel closes it, which ends the dial
  }
  const std::string addr = ip.find(':') != std::string::npos ? fmt::format("[{}]:{}", ip, port)
                                                             : fmt::format("{}:{}", ip, port);
  r.dccSetState(d, "connecting", "");
  spawn(r, dialTask(r, d, sock, ip, port, addr));
}

void dccAcceptAndRun(Registry& r, DccPtr d, std::shared_ptr<tcp::acceptor> ln, std::chrono::milliseconds limit) {
  if (isFinal(stateOf(d))) {
    error_code ec;
    ln->close(ec);
    return;
  }
  r.dccSetState(d, "waiting", "");
  // dccRun raises gen when the peer connects. This limit then does nothing, and it aborts the
  // accept only while still waiting.
  r.later(d, limit, [ln](const DccPtr&) { net::abortSocket(*ln); });
  spawn(r, acceptPeer(r, d, ln));
}

void dccRun(Registry& r, DccPtr d, std::shared_ptr<tcp::socket> s) {
  {
    std::lock_guard lk(d->mu);
    if (isFinal(d->State)) {
      error_code ec;
      s->close(ec);
      return;
    }
    d->nc = s;
    // Set directly under the lock. The raised gen makes timers armed for dialling or waiting skip.
    d->State = "active";
    ++d->gen;
    // Wall-clock time for display; the steady clock below is for the speed.
    d->Started = std::chrono::system_clock::now();
    d->startedAt = Clock::now();
  }
  r.dccEmit(d, true);
  // Any kind other than "get" or "send" runs as chat.
  if (d->Kind == "get") spawn(r, dccReceive(r, d, s));
  else if (d->Kind == "send") spawn(r, dccSendData(r, d, s));
  else spawn(r, dccChatLoop(r, d, s));
}

void dccProgress(Registry& r, const DccPtr& d, int64_t n) {
  {
    std::lock_guard lk(d->mu);
    d->Done += n;
    const double secs = std::chrono::duration<double>(Clock::now() - d->startedAt).count();
    // No speed is computed in the first 0.2 s, when a tiny interval would give a wild figure.
    // 1,000,000 bytes after 2 s gives 500000 bytes per second.
    if (secs > 0.2) d->speed = static_cast<double>(d->Done) / secs;
  }
  r.dccEmit(d, false);
}

}  // namespace vesk::dcc
