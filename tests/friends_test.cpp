// The friends list over the real socket: MONITOR or ISON after the welcome, the replies that mark
// friends online and offline, changes of the list, and the keep-alive's ISON.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/app_harness.h"
#include "support/conn_harness.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;


// Lines the client sent so far that start with one of the prefixes.
std::vector<std::string> sentWith(ConnHarness& h, std::initializer_list<const char*> prefixes) {
  // Lines are kept in the order the fake server received them; a line matching two prefixes would
  // be added twice.
  std::vector<std::string> out;
  for (const auto& l : h.server.received())
    for (const char* p : prefixes)
      if (l.starts_with(p)) out.push_back(l);
  return out;
}

// Filters the status window's (kind, text) pairs by kind, keeping their order.
Lines linesOfKind(ConnHarness& h, const std::string& kind) {
  Lines out;
  for (auto& kt : h.kindTexts("*"))
    if (kt.first == kind) out.push_back(kt);
  return out;
}

Lines notifyLines(ConnHarness& h) { return linesOfKind(h, "notify"); }

// Only the end of the MOTD starts the after-welcome work: the ISUPPORT lines before it count.
irc::Timings motdOnly(std::chrono::milliseconds keepAlive = 30s) {
  // Pushing the welcome fallback to 60 s keeps it from firing in any test, so only 376 starts the
  // after-welcome work; keepAlive can be shortened for the keep-alive test.
  irc::Timings t = harnessTimings();
  t.welcomeFallback = 60s;
  t.keepAlive = keepAlive;
  return t;
}

// Registered with these friends; `isupport` tokens (if any) come before the end of the MOTD.
std::unique_ptr<ConnHarness> registered(const std::vector<std::string>& friends,
                                        const std::string& isupport, config::Network net = {},
                                        irc::Timings timings = motdOnly()) {
  // The friends list is set through the settings callback before registration; the 005 and 376
  // lines are fed together, so the MONITOR token is known when the watch starts.
  auto h = std::make_unique<ConnHarness>(
      net, [&](config::Settings& s) { s.NotifyList = friends; }, timings);
  h->registerAs("me");
  std::vector<std::string> lines;
  if (!isupport.empty()) lines.push_back(":irc.test 005 me " + isupport + " :are supported by this server");
  lines.push_back(":irc.test 376 me :End of /MOTD command.");
  h->feed(lines);
  return h;
}

json notifyEv(const std::string& nick, bool online) {
  return {{"t", "notify"}, {"cid", "c1"}, {"nick", nick}, {"online", online}};
}

// The barrier waits until queued events are delivered, so the notify list is complete before it is
// read.
std::vector<json> notifyEvents(ConnHarness& h) {
  EXPECT_TRUE(h.events->barrier());
  return h.events->ofType("notify");
}

// The online list belongs to the connection, so it is read on the network thread.
std::vector<std::string> onlineOf(ConnHarness& h) {
  return h.onNet([](irc::Conn& c) { return c.onlineList(); });
}

// JOIN goes out first, then the watch: with MONITOR the list is cleared with "MONITOR C" and added
// in chunks of 20 even though the server allows 100, so 45 friends give 20, 20 and 5, joined(0,
// 20) being "f1,...,f20". Without MONITOR one ISON carries every friend as written, and with no
// friends only MONITOR C goes out, or nothing.
TEST(Friends, AfterTheJoinsTheWatchStarts) {
  std::vector<std::string> many;
  for (int i = 1; i <= 45; ++i) many.push_back("f" + std::to_string(i));
  auto joined = [&](size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) s += (i > from ? "," : "") + many[i];
    return s;
  };
  struct Case {
    std::string what;
    std::vector<std::string> friends;
    std::string isupport;
    std::vector<std::string> sent;  // JOIN, MONITOR and ISON lines, in order
  };
  const Case cases[] = {
      {"45 friends, MONITOR",
       many,
       "MONITOR=100",
       {"JOIN #a", "MONITOR C", "MONITOR + " + joined(0, 20), "MONITOR + " + joined(20, 40),
        "MONITOR + " + joined(40, 45)}},
      {"no friends, MONITOR", {}, "MONITOR", {"JOIN #a", "MONITOR C"}},
      {"friends, no MONITOR", {"Alice", "bob", "Carol"}, "", {"JOIN #a", "ISON Alice bob Carol"}},
      {"no friends, no MONITOR", {}, "", {"JOIN #a"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    config::Network net;
    net.AutoJoin = "#a";
    auto h = registered(tc.friends, tc.isupport, net);
    EXPECT_EQ(sentWith(*h, {"JOIN ", "MONITOR ", "ISON"}), tc.sent);
  }
}

// The duplicate "alice" in the list collapses into one friend; 303 nicks match case-insensitively
// but show in the list's spelling, "Alice" rather than "ALICE", and "zed", who is no friend, is
// ignored. The double space and the tab are separators too.
TEST(Friends, IsonReplyMarksEachFriendOnceAsWritten) {
  auto h = registered({"Alice", "Bob", "carol", "alice"}, "");
  const Lines raws = linesOfKind(*h, "raw");
  ASSERT_TRUE(h->events->barrier());
  h->events->clear();
  // Twice, in other letter case, and a nick who is no friend.
  h->feed({":irc.test 303 me :ALICE alice  Bob\tzed"});
  EXPECT_EQ(notifyLines(*h), (Lines{{"notify", "Alice is online on Test"}, {"notify", "Bob is online on Test"}}));
  EXPECT_EQ(notifyEvents(*h), (std::vector<json>{notifyEv("Alice", true), notifyEv("Bob", true)}));
  EXPECT_EQ(onlineOf(*h), (std::vector<std::string>{"Alice", "Bob"}));

  ASSERT_TRUE(h->events->barrier());
  h->events->clear();
  // Each 303 is the whole online set, so "bob" alone takes Alice offline and the empty reply then
  // takes Bob offline.
  h->feed({":irc.test 303 me :bob", ":irc.test 303 me :"});
  EXPECT_EQ(notifyLines(*h), (Lines{{"notify", "Alice is online on Test"},
                                    {"notify", "Bob is online on Test"},
                                    {"notify", "Alice has gone offline"},
                                    {"notify", "Bob has gone offline"}}));
  EXPECT_EQ(notifyEvents(*h), (std::vector<json>{notifyEv("Alice", false), notifyEv("Bob", false)}));
  EXPECT_TRUE(onlineOf(*h).empty());
  EXPECT_EQ(linesOfKind(*h, "raw"), raws);  // no reply is shown raw
}

// MONITOR replies are comma-separated nick!user@host entries; the nick before '!' is used in the
// server's spelling. A repeat in another case changes nothing, empty entries are skipped, and
// Carol, whom the server reports though she is no friend, is still marked online.
TEST(Friends, MonitorRepliesUseTheServersSpelling) {
  auto h = registered({"alice", "bob"}, "MONITOR=100");
  const Lines raws = linesOfKind(*h, "raw");
  ASSERT_TRUE(h->events->barrier());
  h->events->clear();
  h->feed({":irc.test 730 me :Bob!b@host,alice!a@host",
           ":irc.test 730 me :ALICE!a@host",  // already online: nothing
           ":irc.test 730 me :,!x@y,Carol"});  // empty pieces are skipped
  EXPECT_EQ(notifyLines(*h), (Lines{{"notify", "Bob is online on Test"},
                                    {"notify", "alice is online on Test"},
                                    {"notify", "Carol is online on Test"}}));
  EXPECT_EQ(notifyEvents(*h),
            (std::vector<json>{notifyEv("Bob", true), notifyEv("alice", true), notifyEv("Carol", true)}));
  // Sorted by the lower-cased form; each shown as first reported.
  EXPECT_EQ(onlineOf(*h), (std::vector<std::string>{"alice", "Bob", "Carol"}));
  // Each change also sends the connection record, whose online list has the same sorted order.
  auto conn = h->events->waitFor([](const json& e) { return e["t"] == "conn" && e["conn"]["online"].size() == 3; });
  ASSERT_TRUE(conn);
  EXPECT_EQ((*conn)["conn"]["online"], json({"alice", "Bob", "Carol"}));

  ASSERT_TRUE(h->events->barrier());
  h->events->clear();
  // 731 removes bob case-insensitively and shows "BOB" as the server spelled it; zed was never
  // online, so nothing is shown for him.
  h->feed({":irc.test 731 me :BOB", ":irc.test 731 me :zed!z@host"});
  EXPECT_EQ(notifyLines(*h).back(), (KindText{"notify", "BOB has gone offline"}));
  EXPECT_EQ(notifyEvents(*h), (std::vector<json>{notifyEv("BOB", false)}));
  EXPECT_EQ(onlineOf(*h), (std::vector<std::string>{"alice", "Carol"}));
  EXPECT_EQ(linesOfKind(*h, "raw"), raws);  // no reply is shown raw
}

// After the list changes and startNotify runs on the network thread, alice is dropped with a quiet
// offline event and no line, bob stays online in his earlier spelling, and the watch is sent again
// as "MONITOR C" then "+ BOB".
TEST(Friends, RemovedFriendLeavesQuietly) {
  auto h = registered({"alice", "bob"}, "MONITOR=100");
  h->feed({":irc.test 730 me :alice!a@host,bob!b@host"});
  const Lines before = h->kindTexts("*");
  h->server.clearReceived();
  ASSERT_TRUE(h->events->barrier());
  h->events->clear();

  h->store->updateSettings([](config::Settings& s) { s.NotifyList = {"BOB"}; });
  h->onNet([](irc::Conn& c) {
    c.startNotify();
    return 0;
  });
  h->feed({});
  EXPECT_EQ(h->kindTexts("*"), before);  // no line
  EXPECT_EQ(notifyEvents(*h),
            (std::vector<json>{{{"t", "notify"}, {"cid", "c1"}, {"nick", "alice"}, {"online", false}, {"quiet", true}}}));
  EXPECT_EQ(onlineOf(*h), (std::vector<std::string>{"bob"}));
  EXPECT_EQ(sentWith(*h, {"MONITOR ", "ISON"}), (std::vector<std::string>{"MONITOR C", "MONITOR + BOB"}));
}

// Before registration startNotify writes neither MONITOR nor ISON.
TEST(Friends, NothingBeforeRegistration) {
  ConnHarness h({}, [](config::Settings& s) { s.NotifyList = {"alice"}; }, motdOnly());
  h.connect();
  h.onNet([](irc::Conn& c) {
    c.startNotify();
    return 0;
  });
  h.feed({});
  EXPECT_TRUE(sentWith(h, {"MONITOR ", "ISON"}).empty());
}

TEST(Friends, KeepAliveIsonReplyShowsNoRawLine) {
  // A 50 ms keep-alive makes the ticks come quickly; the loop drains for 20 ms at a time until the
  // welcome's ISON and two tick ISONs are in, failing after 5 s.
  auto h = registered({"alice"}, "", {}, motdOnly(50ms));
  const Lines raws = linesOfKind(*h, "raw");
  // The welcome's ISON and at least two from the keep-alive ticks.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (sentWith(*h, {"ISON alice"}).size() < 3) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no keep-alive ISON";
    h->server.drain(20ms);
  }
  // A repeated online reply shows only once, and the keep-alive's replies are not shown raw
  // either.
  h->feed({":irc.test 303 me :alice", ":irc.test 303 me :alice", ":irc.test 303 me :"});
  EXPECT_EQ(notifyLines(*h), (Lines{{"notify", "alice is online on Test"}, {"notify", "alice has gone offline"}}));
  EXPECT_EQ(linesOfKind(*h, "raw"), raws);  // no reply is shown raw
}

// A hostile server cannot grow the online list without end.
TEST(Friends, OnlineListIsBounded) {
  // Ten rounds of 3 lines with 20 nicks each give 600 nicks, n0 to n599; events are cleared each
  // round so the capture stays small.
  auto h = registered({}, "MONITOR=100");
  // 600 nicks, fed in small steps: every change sends the whole connection record.
  for (int i = 0; i < 30; i += 3) {
    std::vector<std::string> lines;
    for (int k = i; k < i + 3; ++k) {
      std::string nicks;
      for (int j = 0; j < 20; ++j) nicks += (j ? "," : "") + ("n" + std::to_string(k * 20 + j));
      lines.push_back(":irc.test 730 me :" + nicks);
    }
    h->feed(lines);
    ASSERT_TRUE(h->events->barrier());
    h->events->clear();
  }
  // The list stops at 500, so n500 to n599 are left out.
  EXPECT_EQ(onlineOf(*h).size(), 500u);
  // Going offline still works at the bound.
  h->feed({":irc.test 731 me :n0", ":irc.test 730 me :n599"});
  EXPECT_EQ(onlineOf(*h).size(), 500u);
  EXPECT_EQ(notifyLines(*h).back(), (KindText{"notify", "n599 is online on Test"}));
}

// The "config" endpoint refreshes every connection's watch on the network thread.
TEST(Friends, ConfigEndpointRefreshesTheWatch) {
  // Runs the whole path: settings in the store, a fake server, connectNetwork on the io thread, an
  // empty CAP LS, the welcome with MONITOR=100, then the first watch.
  AppHarness a;
  a.store().updateSettings([](config::Settings& s) {
    s.AutoReconnect = false;
    s.NotifyList = {"alice"};
  });
  FakeIrcServer srv;
  config::Network n;
  n.Host = "127.0.0.1";
  n.Port = srv.port();
  n.Nick = "me";
  EventCapture ev(a.app().hub);
  onNet(a.app().io, [&] { return a.app().connectNetwork(n, false); });
  ASSERT_TRUE(srv.accept());
  ASSERT_TRUE(srv.waitForPrefix("USER "));
  srv.send(":irc.test CAP * LS :");
  ASSERT_TRUE(srv.waitForPrefix("CAP END"));
  srv.send(":irc.test 001 me :Welcome");
  srv.send(":irc.test 005 me MONITOR=100 :are supported by this server");
  srv.send(":irc.test 376 me :End of /MOTD command.");
  ASSERT_TRUE(srv.waitFor([](const std::string& l) { return l == "MONITOR + alice"; }));
  srv.send(":irc.test 730 me :alice!a@host");
  ASSERT_TRUE(ev.waitFor([](const json& e) { return e["t"] == "notify" && e["online"] == true; }));

  // Posting an empty object returns the current config, which is edited and posted back under
  // "config"; that must give alice's quiet offline event and a fresh watch for bob.
  json cfg = a.postJson("config", json::object());
  cfg["settings"]["notifyList"] = json::array({"bob"});
  a.postJson("config", {{"config", cfg}});
  auto quiet = ev.waitFor([](const json& e) { return e["t"] == "notify"; });
  ASSERT_TRUE(quiet);
  EXPECT_EQ(*quiet, (json{{"t", "notify"}, {"cid", "c1"}, {"nick", "alice"}, {"online", false}, {"quiet", true}}));
  ASSERT_TRUE(srv.waitFor([](const std::string& l) { return l == "MONITOR C"; }));
  ASSERT_TRUE(srv.waitFor([](const std::string& l) { return l == "MONITOR + bob"; }));
  // The connection is removed on the io thread.
  onNet(a.app().io, [&] { return a.app().removeConn("c1"); });
}

}  // namespace
}  // namespace vesk::test
