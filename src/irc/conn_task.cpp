/*
 * Runs one connection attempt as a coroutine on the network thread. connectionTask dials,
 * beginSession resets the per-link state and sends the registration lines, a keep-alive coroutine
 * pings, and the read loop passes lines through handleBatch and handleLine into Conn::handle. Each
 * step compares the generation it was started with to c.gen; once a connect or disconnect has
 * bumped it, the task stops touching the connection. On failure the connection is marked down, and
 * either a reconnect is scheduled or, for errors retrying cannot fix, the user is told what to
 * change.
 */
#include "irc/conn_task.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "net/asio.h"
#include <fmt/format.h>

#include "config/store.h"
#include "events/hub.h"
#include "irc/conn.h"
#include "irc/message.h"
#include "base/case_map.h"
#include "base/text.h"
#include "irc/sts.h"
#include "irc/transport.h"
#include "base/utf8.h"

namespace vesk::irc {

namespace {

std::string tlsHint(const config::Network& net, const std::string& err) {
  // The hint is added only to TLS dials whose error mentions a certificate; otherwise the empty
  // string adds nothing.
  if (!net.TLS || err.find("certificate") == std::string::npos) return {};
  return " (tick \"Accept invalid certificates\" in the server settings if you trust this server)";
}

// Retrying cannot mend these: say what will.
std::string stopText(Transport::DialStop why, const config::Network& net) {
  if (why == Transport::DialStop::BadCertificate)
    return "Automatic reconnection stopped: the server's certificate could not be verified. If you trust "
           "this server, tick \"Accept invalid certificates\" for it in the Servers dialog, then connect again.";
  // Every stop reason other than BadCertificate gets the host-not-found text.
  return fmt::format("Automatic reconnection stopped: the host name {} could not be found. Check the server's "
                     "address in the Servers dialog, then connect again.",
                     net.Host);
}

// Right after the socket is up: fresh per-connection state and the burst.
void beginSession(Conn& c, const std::shared_ptr<Transport>& t, const config::Network& net) {
  t->setWriteDeadline(c.env.timings.writeDeadline);
  // Before nc points at the new transport, so no line from the old link is sent on it.
  c.dropSends();  // a new link starts with a full burst
  c.nc = t;
  c.registered = false;
  c.capLS.clear();
  c.capLSBytes = 0;
  c.welcomeDue = false;
  c.nickMaxLen = 15;
  c.capsAcked.clear();
  c.sasl.reset();  // a "+" on the new link was not asked for
  c.labeled.clear();
  c.labeledBatches.clear();
  c.resetISupport();
  c.netName.clear();
  c.monitor = false;
  c.nickTries = 0;
  c.Nick = c.wantNick();
  const auto s = c.settings();
  // Example: an empty network Username and a settings Username of "bob" give "bob"; both empty
  // give "vesk".
  const std::string user = firstNonEmpty({net.Username, s->Username, "vesk"});
  const std::string real = firstNonEmpty({net.Realname, s->Realname, "Vesk User"});
  c.sline(LineKind::Info, "Connected. Logging in...");
  // PASS goes before NICK and USER, and CAP LS 302 goes before them so the server holds
  // registration for capability negotiation.
  if (!net.Password.empty()) c.reply("PASS " + net.Password);
  c.reply("CAP LS 302");
  c.reply("NICK " + c.Nick);
  c.reply("USER " + user + " 0 * :" + real);
}

// The loop ends when connectionTask sets stop and cancels the ticker, or when gen changes. It
// pings only once registered, and polls ISON only without MONITOR.
asio::awaitable<void> keepAliveLoop(std::shared_ptr<Conn> c, uint64_t gen,
                                    std::shared_ptr<asio::steady_timer> ticker,
                                    std::shared_ptr<bool> stop) {
  for (;;) {
    ticker->expires_after(c->env.timings.keepAlive);
    error_code ec;
    co_await ticker->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (*stop || c->gen != gen) co_return;
    if (!c->registered) continue;
    c->reply(fmt::format("PING :Vesk-{}", nowMillis()));
    const auto s = c->settings();
    if (!c->monitor && !s->NotifyList.empty()) {
      std::string line = "ISON";
      for (const auto& f : s->NotifyList) line += " " + f;
      c->send(line);
    }
  }
}

asio::awaitable<void> connectionTask(std::shared_ptr<Conn> c, uint64_t gen, config::Network net) {
  auto t = std::make_shared<Transport>(c->env.io, net.TLS, net.Insecure, c->env.extraCaPem);
  if (net.TLS && !net.CertFile.empty()) {
    // Never on without the certificate the user set: the server would see someone else.
    if (const std::string bad = t->useClientCertificate(net.CertFile, net.KeyFile); !bad.empty()) {
      // Only the generation that started this attempt may mark the connection down.
      if (c->gen != gen) co_return;
      c->State = ConnState::Disconnected;
      c->sline(LineKind::Error, "Unable to connect: " + bad + ". Check the certificate files in the Servers dialog.");
      c->emitConn();
      co_return;
    }
  }
  const std::string err = co_await t->dial(net.Host, static_cast<uint16_t>(net.Port), c->env.timings.dialLimit);
  // The dial was awaited, so a Disconnect or a newer Connect may have come meanwhile; the new
  // socket is then closed unused.
  if (c->gen != gen) {
    t->close();
    co_return;
  }
  if (!err.empty()) {
    c->State = ConnState::Disconnected;
    c->sline(LineKind::Error, "Unable to connect: " + err + (c->stsPort ? stsDialHint(c->stsPort) : tlsHint(net, err)));
    c->emitConn();
    if (const auto why = t->dialStop(); why != Transport::DialStop::None) {
      // A certificate failure on a link that an STS policy made TLS gets the STS text instead.
      // Neither case schedules a reconnect.
      const bool policy = c->stsPort && why == Transport::DialStop::BadCertificate;
      c->sline(LineKind::Error, policy ? stsStopText() : stopText(why, net));
      co_return;
    }
    c->scheduleReconnect(gen);
    co_return;
  }
  beginSession(*c, t, net);

  auto ticker = std::make_shared<asio::steady_timer>(c->env.io);
  auto stop = std::make_shared<bool>(false);
  asio::co_spawn(c->env.io, keepAliveLoop(c, gen, ticker, stop), asio::detached);

  ReadResult r;
  bool stale = false;
  for (;;) {
    r = co_await t->readLine(c->env.timings.readDeadline);
    if (!r.error.empty()) break;
    // False means the gen changed while the batch was handled, because a handled line or a posted
    // Disconnect ran.
    if (!handleBatch(*c, gen, *t, r.line)) {
      stale = true;
      break;
    }
  }

  *stop = true;
  ticker->cancel();
  if (stale) {
    // Disconnect owns this socket now: its QUIT is still queued and it closes the socket itself.
    t->closeAfter(c->env.timings.quitClose);
    co_return;
  }
  // The read ended by error, timeout or close. If gen is still ours, the drop is ours to report
  // and to retry.
  t->close();
  if (c->gen != gen) co_return;
  c->nc.reset();
  c->State = ConnState::Disconnected;
  c->markDisconnected();
  c->sline(LineKind::Error, r.closed ? "Connection closed" : "Connection lost: " + r.error);
  c->emitConn();
  c->scheduleReconnect(gen);
}

}  // namespace

bool handleBatch(Conn& c, uint64_t gen, Transport& t, std::string_view first) {
  // Chat log writes are held for the batch and flushed once after it.
  events::WakeBatch wakes;  // the pages hear of the whole batch once, after it
  if (c.gen != gen) return false;
  c.chatLog.hold();
  bool current = true;
  std::optional<std::string_view> line = first;
  // The loop handles at most kBatchLines lines, empty ones included, so one read cannot hold the
  // network thread for long. gen is checked before each line because a line may end the
  // connection.
  for (size_t n = 0; line && current;) {
    std::string_view text = *line;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    if (!text.empty()) {
      current = c.gen == gen;
      if (current) handleLine(c, text);
    }
    if (++n == kBatchLines) break;  // what is left stays buffered for the next read
    line = t.nextBuffered();
  }
  c.chatLog.flush();
  return current;
}

void handleLine(Conn& c, std::string_view raw) {
  // Raw bytes are turned into UTF-8 before parsing; an exception from parsing or handling drops
  // only this line.
  const std::string line = toUtf8Lossless(raw);
  try {
    c.handle(parseMsg(line));
  } catch (...) {
    // One bad line must never take the connection or the process down; the fuzzer must see it.
#ifdef VESK_FUZZING
    throw;
#endif
  }
}

void startConnectionTask(std::shared_ptr<Conn> c, uint64_t gen, config::Network net) {
  auto& io = c->env.io;
  asio::co_spawn(io, connectionTask(std::move(c), gen, std::move(net)), asio::detached);
}

}  // namespace vesk::irc
