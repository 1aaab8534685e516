// Connections in the application object: creation, reuse, naming, removal, snapshot, shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "events/hub.h"
#include "irc/conn.h"
#include "support/app_harness.h"
#include "support/event_capture.h"
#include "support/fake_irc_server.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

config::Network savedFernwick(AppHarness& h) {
  for (auto n : h.store().getConfig().Networks)
    if (n.ID == "fernwick") {
      n.Host = "127.0.0.1";
      n.Port = 1;  // nothing listens: the connection just fails
      return n;
    }
  throw std::runtime_error("no fernwick");
}

// A harness whose connections are not retried after they fail.
struct Quiet : AppHarness {
  Quiet() {
    store().updateSettings([](config::Settings& s) { s.AutoReconnect = false; });
  }
};

TEST(App, ReuseFocusesAndNewWindowNumbersTheName) {
  Quiet h;
  EventCapture ev(h.app().hub);
  auto net = savedFernwick(h);
  // connectNetwork runs on the network thread through onNet, as every call into App in these tests
  // does.
  auto a = onNet(h.app().io, [&] { return h.app().connectNetwork(net, false); });
  auto add = ev.waitForType("connadd");
  ASSERT_TRUE(add);
  EXPECT_EQ((*add)["conn"]["id"], "c1");
  EXPECT_EQ((*add)["focus"], true);
  EXPECT_EQ((*add)["conn"]["windows"][0]["key"], "*");

  // The same network without newWindow gives back the existing connection, plus a focus event for
  // its status window "*".
  auto again = onNet(h.app().io, [&] { return h.app().connectNetwork(net, false); });
  EXPECT_EQ(again, a);
  auto focus = ev.waitForType("focus");
  ASSERT_TRUE(focus);
  EXPECT_EQ(*focus, (nlohmann::json{{"t", "focus"}, {"cid", "c1"}, {"key", "*"}}));

  // Each newWindow request makes a new connection whose name takes the next free number: (2), then
  // (3).
  auto b = onNet(h.app().io, [&] { return h.app().connectNetwork(net, true); });
  auto c = onNet(h.app().io, [&] { return h.app().connectNetwork(net, true); });
  EXPECT_EQ(b->Net.Name, "Fernwick (2)");
  EXPECT_EQ(c->Net.Name, "Fernwick (3)");
  EXPECT_EQ(h.app().connList().size(), 3u);
}

TEST(App, NameClashingWithAnotherHostIsNumbered) {
  Quiet h;
  config::Network a;
  a.Host = "Irc.Example";
  a.Port = 1;
  onNet(h.app().io, [&] { return h.app().connectNetwork(a, false); });
  config::Network b;
  b.Name = "irc.example";
  b.Host = "127.0.0.1";
  b.Port = 1;
  // b asks for a name that matches the first connection's host in all but letter case, while b
  // goes to another host. It is still numbered.
  auto c = onNet(h.app().io, [&] { return h.app().connectNetwork(b, false); });
  EXPECT_EQ(c->Net.Name, "irc.example (2)");
}

TEST(App, IdsAreNeverReusedAndRemovalEmits) {
  Quiet h;
  EventCapture ev(h.app().hub);
  config::Network n;
  n.Host = "127.0.0.1";
  n.Port = 1;
  onNet(h.app().io, [&] { return h.app().connectNetwork(n, true); });
  onNet(h.app().io, [&] { return h.app().connectNetwork(n, true); });
  // Removing c2 emits connremove, and the next connection is c3: c2 is not handed out again.
  onNet(h.app().io, [&] { return h.app().removeConn("c2"); });
  auto rm = ev.waitForType("connremove");
  ASSERT_TRUE(rm);
  EXPECT_EQ((*rm)["cid"], "c2");
  auto c3 = onNet(h.app().io, [&] { return h.app().connectNetwork(n, true); });
  EXPECT_EQ(c3->ID, "c3");
  ev.clear();
  // An unknown id removes nothing, and after the barrier no connremove has arrived.
  onNet(h.app().io, [&] { return h.app().removeConn("c99"); });
  ASSERT_TRUE(ev.barrier());
  EXPECT_TRUE(ev.ofType("connremove").empty());
}

TEST(App, SnapshotCarriesTheNewest400Lines) {
  Quiet h;
  config::Network n;
  n.Host = "127.0.0.1";
  n.Port = 1;
  auto c = onNet(h.app().io, [&] { return h.app().connectNetwork(n, false); });
  onNet(h.app().io, [&] {
    auto& w = c->getWin("#big", WinType::Channel, false);
    for (int i = 0; i < 1000; ++i) c->addLine(&w, LineKind::Msg, "x", "", "line " + std::to_string(i));
    EXPECT_EQ(w.lines.size(), 1000u);
  });
  auto snap = onNet(h.app().io, [&] { return h.app().snapshot(); });
  // What a page is sent is written without a JSON tree, and is the serializer's text of the same.
  c->Disconnect("");  // nothing changes between the two snapshots below any more
  onNet(h.app().io, [&] {
    auto& w = c->getWin("#big", WinType::Channel, false);
    // A quote and a lone 0xff byte in the topic, a user and a query window give both writers
    // escaping and extra fields to agree on.
    w.Topic = "topic \"quoted\" \xff";
    w.users["bob"] = User{"bob", "@", "b@h"};
    c->getWin("carol", WinType::Query, false);
  });
  EXPECT_EQ(onNet(h.app().io, [&] { return h.app().snapshotText(); }),
            events::Hub::serialize(onNet(h.app().io, [&] { return h.app().snapshot(); })).value());
  for (const auto& w : snap["conns"][0]["windows"]) {
    if (w["key"] != "#big") continue;
    ASSERT_EQ(w["lines"].size(), 400u);
    EXPECT_EQ(w["lines"][0]["text"], "line 600");
    EXPECT_EQ(w["lines"][399]["text"], "line 999");
    return;
  }
  FAIL() << "no #big window in the snapshot";
}

TEST(App, ShutdownRunsOnceAndSkipsTheWaitWithoutConnections) {
  Quiet h;
  auto start = std::chrono::steady_clock::now();
  // Two threads call Shutdown at once. With no connection there is nothing to wait for, so both
  // return in under 800 ms.
  std::thread a([&] { h.app().Shutdown(); });
  std::thread b([&] { h.app().Shutdown(); });
  a.join();
  b.join();
  EXPECT_TRUE(h.app().done.closed());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 800ms);
}

TEST(App, ShutdownSendsOneQuitPerConnectionEvenWhenAskedTwice) {
  Quiet h;
  FakeIrcServer srv;
  config::Network n;
  n.Host = "127.0.0.1";
  n.Port = srv.port();
  auto c = onNet(h.app().io, [&] { return h.app().connectNetwork(n, false); });
  ASSERT_TRUE(srv.accept());
  // Waiting for USER shows that the connection got as far as registering before shutdown, so a
  // QUIT is due.
  ASSERT_TRUE(srv.waitForPrefix("USER "));
  std::thread a([&] { h.app().Shutdown(); });
  std::thread b([&] { h.app().Shutdown(); });
  a.join();
  b.join();
  EXPECT_TRUE(h.app().done.waitFor(5s));
  ASSERT_TRUE(srv.clientClosed(5s));  // the QUIT went out before the socket closed
  const auto lines = srv.received();
  // Two Shutdown calls still send exactly one QUIT.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("QUIT ", 0) == 0; }),
            1);
}

TEST(App, ShutdownWithoutConnectionsClosesAtOnce) {
  Quiet h;
  h.app().Shutdown();
  EXPECT_TRUE(h.app().done.closed());
}

}  // namespace
}  // namespace vesk::test
