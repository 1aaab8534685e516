/*
 * Builds one real connection against the scripted fake server in a fresh data folder, and drives
 * it step by step. The constructor prepares the store and settings before the App, and the App
 * before the connection. feed ends every batch with a PING carrying a new token and waits for the
 * matching PONG, so by the time it returns, the client has handled all the earlier lines. Calls
 * that read connection state go through onNet, so they run on the network thread.
 */
#include "support/conn_harness.h"

#include <stdexcept>

namespace vesk::test {

using namespace std::chrono_literals;

irc::Timings harnessTimings() {
  irc::Timings t;
  // The scripted server never sends an end of MOTD, so the after-welcome work would otherwise wait
  // for its full fallback.
  t.welcomeFallback = 100ms;
  // No pace unless a test asks for one: the paced tests set their own.
  t.pace.interval = 0ms;
  return t;
}

ConnHarness::ConnHarness(config::Network net, const std::function<void(config::Settings&)>& settings,
                         irc::Timings timings, dcc::DccTimings dccTimings, std::string extraCaPem)
    : store(std::make_unique<config::Store>(dir.path())) {
  // The saved config is loaded first, so the test's changes apply on top of it and are not
  // overwritten by a later load.
  store->loadConfig();
  store->updateSettings([&](config::Settings& s) {
    s.Nick = "me";
    s.AltNick = "";
    s.AutoReconnect = false;  // tests turn it on where they need it
    if (settings) settings(s);
  });
  app = std::make_unique<app::App>(*store, timings, dccTimings, std::move(extraCaPem));
  events = std::make_unique<EventCapture>(app->hub);
  // Only fields the test left empty or zero are filled, so a test can still aim the connection
  // elsewhere.
  if (net.Host.empty()) net.Host = "127.0.0.1";
  if (net.Port == 0) net.Port = server.port();
  if (net.Name.empty()) net.Name = "Test";
  conn = irc::newConn(app->env, "c1", net);
}

ConnHarness::~ConnHarness() {
  // Now, not posted: the socket must leave the connection before the network thread ends.
  onNet([](irc::Conn& c) { c.disconnectNow("bye"); });
  // The connection's timers belong to the network thread's io_context: gone before it is.
  test::onNet(app->io, [&] {
    // The connection is released on the network thread, where its timers run, and before
    // app.reset() ends that thread.
    conn.reset();
    return 0;
  });
  events.reset();
  app.reset();
}

std::vector<std::string> ConnHarness::connect() {
  conn->Connect();
  if (!server.accept(5s)) throw std::runtime_error("the client did not connect");
  std::vector<std::string> burst;
  for (;;) {
    auto line = server.readLine(5s);
    if (!line) throw std::runtime_error("the opening burst stopped early");
    burst.push_back(*line);
    // USER is the last line of the opening burst, so reading stops there.
    if (line->rfind("USER ", 0) == 0) return burst;
  }
}

void ConnHarness::registerAs(const std::string& nick, const std::string& caps) {
  connect();
  server.send(":irc.test CAP * LS :" + caps);
  // With no capabilities offered, the client answers LS with CAP END directly; otherwise it first
  // requests them with CAP REQ.
  if (!server.waitForPrefix(caps.empty() ? "CAP END" : "CAP REQ", 5s)) throw std::runtime_error("no CAP answer");
  if (!caps.empty()) {
    server.send(":irc.test CAP * ACK :" + caps);
    server.waitForPrefix("CAP END", 5s);
  }
  server.send(":irc.test 001 " + nick + " :Welcome to the test network " + nick);
  // An empty feed is just the PING round trip, so the welcome has been handled before the
  // registered flag is read.
  feed(std::vector<std::string>{});
  if (!onNet([](irc::Conn& c) { return c.registered; })) throw std::runtime_error("not registered");
}

void ConnHarness::feed(const std::vector<std::string>& lines) {
  for (const auto& l : lines) server.send(l);
  // Each feed gets its own token, so a PONG left over from an earlier call cannot end this wait.
  const std::string token = "sync-" + std::to_string(++syncs_);
  server.send("PING :" + token);
  if (!server.waitFor([&](const std::string& l) { return l == "PONG :" + token; }, 5s))
    throw std::runtime_error("the client did not answer " + token);
}

std::optional<std::string> ConnHarness::sent(const std::function<bool(const std::string&)>& pred,
                                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const auto& l : server.received())
      if (pred(l)) return l;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Every pass rescans all the lines received so far, so a match sent before the call counts,
    // and drain waits up to 50 ms for more.
    server.drain(50ms);
  }
}

std::vector<std::string> ConnHarness::texts(const std::string& key) {
  return onNet([&](irc::Conn& c) {
    std::vector<std::string> out;
    // A window that does not exist gives an empty list.
    if (auto* w = c.findWin(key))
      for (const auto& l : w->lines) out.push_back(l.Text);
    return out;
  });
}

Lines ConnHarness::kindTexts(const std::string& key) {
  return onNet([&](irc::Conn& c) {
    Lines out;
    if (auto* w = c.findWin(key))
      for (const auto& l : w->lines) out.emplace_back(std::string(events::text(l.Kind)), l.Text);
    return out;
  });
}

}  // namespace vesk::test
