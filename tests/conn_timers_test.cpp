// The timed paths of a connection, with millisecond timings: keep-alive, read deadline,
// reconnection and its cancellation, the reconnect request, and the dial deadline over TLS.
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <cctype>
#include <cstdlib>
#include <future>

#include "support/conn_harness.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

irc::Timings fast(const std::function<void(irc::Timings&)>& adjust) {
  irc::Timings t = harnessTimings();
  adjust(t);
  return t;
}

auto withSettings(bool autoReconnect, std::vector<std::string> notify = {}) {
  return [=](config::Settings& s) {
    s.AutoReconnect = autoReconnect;
    s.NotifyList = notify;
  };
}

bool isKeepAlivePing(const std::string& l) {
  const std::string head = "PING :Vesk-";
  if (l.rfind(head, 0) != 0 || l.size() == head.size()) return false;
  for (size_t i = head.size(); i < l.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(l[i]))) return false;
  return true;
}

size_t countSent(ConnHarness& h, const std::function<bool(const std::string&)>& pred) {
  size_t n = 0;
  for (const auto& l : h.server.received()) n += pred(l) ? 1 : 0;
  return n;
}

// Accepts the next connection and reads its opening burst up to USER.
std::vector<std::string> acceptBurst(FakeIrcServer& server, std::chrono::milliseconds timeout) {
  std::vector<std::string> burst;
  if (!server.accept(timeout)) return burst;
  while (auto l = server.readLine(5s)) {
    burst.push_back(*l);
    if (l->rfind("USER ", 0) == 0) break;
  }
  return burst;
}


// Waits until the client has sent at least n lines satisfying pred, in all.
bool waitSent(ConnHarness& h, const std::function<bool(const std::string&)>& pred, size_t n,
              std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (countSent(h, pred) < n) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    h.server.drain(20ms);
  }
  return true;
}

// Holds the network thread, so no timer of any connection can fire, until released.
class NetworkThreadHold {
 public:
  explicit NetworkThreadHold(asio::io_context& io) {
    auto held = std::make_shared<std::promise<void>>();
    auto heldNow = held->get_future();
    asio::post(io, [held, release = release_.get_future().share()] {
      held->set_value();
      release.wait();
    });
    heldNow.wait();
  }
  ~NetworkThreadHold() { release(); }
  void release() {
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> release_;
  bool released_ = false;
};

TEST(ConnTimers, KeepAliveTickPingsAndAsksForFriends) {
  struct Case {
    std::string what;
    std::vector<std::string> notify;
    bool monitor;
    bool isonExpected;
  };
  const Case cases[] = {
      {"friends, no MONITOR", {"nick1", "nick2"}, false, true},
      {"friends, MONITOR", {"nick1", "nick2"}, true, false},
      {"no friends", {}, false, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    // No after-welcome work: its own ISON (or MONITOR) would blur what the ticks send.
    ConnHarness h(config::Network{}, withSettings(false, tc.notify), fast([](irc::Timings& t) {
      t.keepAlive = 50ms;
      t.welcomeFallback = 60s;
    }));
    h.registerAs("me");
    h.onNet([&](irc::Conn& c) { return c.monitor = tc.monitor; });
    // The ping sent at the welcome is not a tick: wait for two more.
    const size_t atWelcome = countSent(h, isKeepAlivePing);
    ASSERT_GE(atWelcome, 1u);
    ASSERT_TRUE(waitSent(h, isKeepAlivePing, atWelcome + 2));
    auto ison = [](const std::string& l) { return l.starts_with("ISON"); };
    if (tc.isonExpected) {
      ASSERT_TRUE(h.sentLine("ISON nick1 nick2"));
    } else {
      h.feed({});  // an ISON would have been written right behind its tick's ping
      EXPECT_EQ(countSent(h, ison), 0u);
    }
    // The ping carries the time it was sent.
    std::string last;
    for (const auto& l : h.server.received())
      if (isKeepAlivePing(l)) last = l;
    const int64_t sent = std::stoll(last.substr(11));
    EXPECT_LE(std::abs(nowMillis() - sent), 60000);
  }
}

TEST(ConnTimers, NoKeepAliveBeforeRegistration) {
  ConnHarness h(config::Network{}, withSettings(false, {"nick1"}), fast([](irc::Timings& t) { t.keepAlive = 20ms; }));
  h.connect();
  std::this_thread::sleep_for(300ms);  // fifteen ticks
  h.feed({});
  EXPECT_EQ(countSent(h, isKeepAlivePing), 0u);
  EXPECT_EQ(countSent(h, [](const std::string& l) { return l.starts_with("ISON"); }), 0u);
}

TEST(ConnTimers, SilentServerEndsTheConnection) {
  ConnHarness h(config::Network{}, withSettings(false), fast([](irc::Timings& t) { t.readDeadline = 300ms; }));
  h.connect();  // and never a word from the server
  ASSERT_TRUE(h.events->waitForLine("*", "Connection lost: read: i/o timeout"));
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.State; }), ConnState::Disconnected);
  EXPECT_TRUE(h.server.clientClosed(5s));
}

TEST(ConnTimers, StalledWriteEndsTheLinkAndReconnects) {
  ConnHarness h(config::Network{}, withSettings(true), fast([](irc::Timings& t) {
                  t.writeDeadline = 300ms;
                  t.reconnectStep = 50ms;
                }));
  h.registerAs("me");
  // The server stops reading (nothing reads its socket from here on) while the client writes
  // far more than the loopback buffers hold.
  h.onNet([](irc::Conn& c) {
    const std::string big = "PRIVMSG #x :" + std::string(4000, 'a');
    for (int i = 0; i < 4000; ++i) c.send(big);
    return 0;
  });
  ASSERT_TRUE(h.events->waitForLine("*", "Connection lost: write: no progress for 300 ms (the server stopped reading)",
                                    10s));
  ASSERT_TRUE(h.events->waitForLine("*", "Reconnecting in 5 seconds (attempt 1)... type /disconnect to cancel"));
  auto burst = acceptBurst(h.server, 5s);
  ASSERT_EQ(burst.size(), 3u);
  EXPECT_EQ(burst[1], "NICK me");
}

TEST(ConnTimers, ReadDeadlineCountsFromTheLastLine) {
  ConnHarness h(config::Network{}, withSettings(false), fast([](irc::Timings& t) { t.readDeadline = 3000ms; }));
  h.registerAs("me");
  // Talking for over twice the deadline keeps the link up.
  const auto until = std::chrono::steady_clock::now() + 6500ms;
  while (std::chrono::steady_clock::now() < until) {
    h.feed({});
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.State; }), ConnState::Connected);
  // And silence after the talk still ends it, counted from the last line.
  ASSERT_TRUE(h.events->waitForLine("*", "Connection lost: read: i/o timeout", 20s));
}

TEST(ConnTimers, LostConnectionIsReconnected) {
  ConnHarness h(config::Network{}, withSettings(true), fast([](irc::Timings& t) { t.reconnectStep = 50ms; }));
  h.registerAs("me");
  h.server.closeClient();
  ASSERT_TRUE(h.events->waitForLine("*", "Connection closed"));
  ASSERT_TRUE(h.events->waitForLine("*", "Reconnecting in 5 seconds (attempt 1)... type /disconnect to cancel"));
  auto burst = acceptBurst(h.server, 5s);
  ASSERT_EQ(burst.size(), 3u);
  EXPECT_EQ(burst[0], "CAP LS 302");
  EXPECT_EQ(burst[1], "NICK me");
  EXPECT_TRUE(burst[2].starts_with("USER ")) << burst[2];
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.attempts; }), 1);
  h.server.send(":irc.test CAP * LS :");
  h.feed({":irc.test 001 me :Welcome back"});
  h.onNet([](irc::Conn& c) {
    EXPECT_EQ(c.attempts, 0);
    EXPECT_EQ(c.State, ConnState::Connected);
    return 0;
  });
}

TEST(ConnTimers, DisconnectDuringTheWaitCancelsTheReconnect) {
  ConnHarness h(config::Network{}, withSettings(true), fast([](irc::Timings& t) { t.reconnectStep = 1s; }));
  h.registerAs("me");
  h.server.closeClient();
  ASSERT_TRUE(h.events->waitForLine("*", "Reconnecting in 5 seconds (attempt 1)... type /disconnect to cancel"));
  auto connecting = [](const std::string& t) { return t.starts_with("Connecting to "); };
  h.onNet([&](irc::Conn& c) {
    std::vector<std::string> texts;
    for (const auto& l : c.status().lines) texts.push_back(l.Text);
    // Still waiting: only the first attempt has been made.
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), connecting), 1);
    c.disconnectNow("");
    return 0;
  });
  EXPECT_FALSE(h.server.accept(3500ms));  // several steps
  auto texts = h.texts("*");
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), connecting), 1);
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.State; }), ConnState::Disconnected);
}

TEST(ConnTimers, ReconnectRequestQuitsAndComesBack) {
  // With automatic reconnection on, the request still makes exactly one new connection.
  ConnHarness h(config::Network{}, withSettings(true), fast([](irc::Timings& t) {
                  t.reconnectPause = 100ms;
                  t.reconnectStep = 50ms;
                }));
  h.registerAs("me");
  const auto asked = std::chrono::steady_clock::now();
  h.conn->Reconnect();
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "QUIT :Reconnecting"; }));
  auto burst = acceptBurst(h.server, 5s);
  ASSERT_FALSE(burst.empty());
  EXPECT_EQ(burst.front(), "CAP LS 302");
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 100ms);
  EXPECT_FALSE(h.server.accept(1000ms));
  ASSERT_TRUE(h.events->waitForLine("*", "Disconnected"));
  ASSERT_TRUE(h.events->waitFor([](const nlohmann::json& e) {
    return e["t"] == "line" && e["line"]["text"].get<std::string>().starts_with("Connecting to ");
  }));
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.State; }), ConnState::Connecting);
}

TEST(ConnTimers, RemovedDuringTheReconnectPauseNeverComesBack) {
  ConnHarness h(config::Network{}, withSettings(true), fast([](irc::Timings& t) {
                  t.reconnectPause = 150ms;
                  t.reconnectStep = 50ms;
                }));
  config::Network net;
  net.Name = "Other";
  net.Host = "127.0.0.1";
  net.Port = h.server.port();
  auto c = onNet(h.app->io, [&] { return h.app->connectNetwork(net, false); });
  ASSERT_FALSE(acceptBurst(h.server, 5s).empty());
  {
    // The removal must land inside the pause, however slow the machine.
    NetworkThreadHold hold(h.app->io);
    c->Reconnect();
    asio::post(h.app->io, [&] { h.app->removeConn(c->ID); });
  }
  EXPECT_TRUE(h.server.waitFor([](const std::string& l) { return l == "QUIT :Reconnecting"; }));
  EXPECT_FALSE(h.server.accept(1500ms));  // ten pauses
  EXPECT_EQ(h.app->conn(c->ID), nullptr);
  onNet(h.app->io, [&] {
    EXPECT_EQ(c->State, ConnState::Disconnected);
    EXPECT_FALSE(c->nc);
  });
  c.reset();
}

TEST(ConnTimers, TlsHandshakeThatNeverAnswersTimesOut) {
  // The fake server accepts at the TCP level and never says a word.
  config::Network net;
  net.TLS = true;
  ConnHarness h(net, withSettings(false), fast([](irc::Timings& t) { t.dialLimit = 300ms; }));
  h.conn->Connect();
  ASSERT_TRUE(h.server.accept(5s));
  const std::string want =
      "Unable to connect: TLS handshake with 127.0.0.1:" + std::to_string(h.server.port()) + " timed out";
  auto ev = h.events->waitFor([](const nlohmann::json& e) {
    return e["t"] == "line" && e["line"]["text"].get<std::string>().starts_with("Unable to connect: ");
  });
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["line"]["text"], want);
  EXPECT_EQ((*ev)["line"]["kind"], "error");
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.State; }), ConnState::Disconnected);
  EXPECT_TRUE(h.server.clientClosed(5s));
}

}  // namespace
}  // namespace vesk::test
