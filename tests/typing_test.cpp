// Typing notices over the real socket: what the user's typing sends (throttle, windows, the
// server's CLIENTTAGDENY), which incoming TAGMSG lines reach the page, and the "typing" endpoint.
#include <gtest/gtest.h>

#include "support/app_harness.h"
#include "support/conn_harness.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::vector<std::string> tagmsgs(ConnHarness& h) {
  std::vector<std::string> out;
  for (const auto& l : h.server.received())
    if (l.find(" TAGMSG ") != std::string::npos) out.push_back(l);
  return out;
}

void openWindows(ConnHarness& h) {
  h.onNet([](irc::Conn& c) {
    c.getWin("#a", WinType::Channel, false).Joined = true;
    c.getWin("#parted", WinType::Channel, false);
    c.getWin("Bob", WinType::Query, false);
    return 0;
  });
}

// Runs sendTyping for each (target, state) and returns the TAGMSG lines that went out meanwhile.
std::vector<std::string> typed(ConnHarness& h, const std::vector<std::pair<std::string, std::string>>& steps) {
  const size_t before = tagmsgs(h).size();
  h.onNet([&](irc::Conn& c) {
    for (const auto& [target, state] : steps) c.sendTyping(target, state);
    return 0;
  });
  h.feed({});
  auto all = tagmsgs(h);
  return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
}

using Sent = std::vector<std::string>;

TEST(Typing, SendingFollowsTheWindowAndTheThrottle) {
  ConnHarness h;
  h.registerAs("me", "message-tags");
  openWindows(h);
  // Two "active" within 2.5 s: one notice; the window is named as it is, whatever the key's case.
  EXPECT_EQ(typed(h, {{"#A", "active"}, {"#a", "active"}}), (Sent{"@+typing=active TAGMSG #a"}));
  // Once the throttle time has passed, "active" goes out again.
  h.onNet([](irc::Conn& c) { return c.typingSent["#a"] -= 2600ms; });
  EXPECT_EQ(typed(h, {{"#a", "active"}, {"#a", "paused"}, {"#a", "done"}}),
            (Sent{"@+typing=active TAGMSG #a", "@+typing=paused TAGMSG #a", "@+typing=done TAGMSG #a"}));
  // "done" forgot the window: neither "paused" nor "done" follow without a new "active".
  EXPECT_TRUE(h.onNet([](irc::Conn& c) { return c.typingSent.empty(); }));
  EXPECT_EQ(typed(h, {{"#a", "paused"}, {"#a", "done"}}), Sent{});
  // "paused" before any "active" sends nothing; queries count like joined channels.
  EXPECT_EQ(typed(h, {{"bob", "paused"}, {"bob", "active"}}), (Sent{"@+typing=active TAGMSG Bob"}));
  // Not a channel we are in, no window, the status window, or not one of the three states.
  EXPECT_EQ(typed(h, {{"#parted", "active"}, {"#nowin", "active"}, {"*", "active"}, {"#a", "typing"},
                      {"#a", "active x"}}),
            (Sent{}));
}

TEST(Typing, AllowedByCapabilityServerAndSettings) {
  struct Case {
    std::string what;
    std::string caps;       // acknowledged
    std::string tagDeny;    // CLIENTTAGDENY value; none when empty
    bool sendTyping;        // the setting
    bool allowed;           // by the connection; a notice goes out when the setting agrees
  };
  const Case cases[] = {
      {"no CLIENTTAGDENY", "message-tags", "", true, true},
      {"*", "message-tags", "*", true, false},
      {"*,-typing", "message-tags", "*,-typing", true, true},
      {"*,-draft/typing", "message-tags", "*,-draft/typing", true, true},
      {"typing", "message-tags", "typing", true, false},
      {"draft/typing", "message-tags", "draft/typing", true, false},
      {"other tags", "message-tags", "react,-typing", true, true},
      {"*,-typing,typing", "message-tags", "*,-typing,typing", true, false},
      {"message-tags not acknowledged", "", "", true, false},
      {"SendTyping off", "message-tags", "", false, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    ConnHarness h({}, [&](config::Settings& s) { s.SendTyping = tc.sendTyping; });
    h.registerAs("me", tc.caps);
    if (!tc.tagDeny.empty()) h.feed({":irc.test 005 me CLIENTTAGDENY=" + tc.tagDeny + " :are supported by this server"});
    openWindows(h);
    EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.typingAllowed(); }), tc.allowed);
    const bool sends = tc.allowed && tc.sendTyping;
    EXPECT_EQ(typed(h, {{"#a", "active"}}), sends ? Sent{"@+typing=active TAGMSG #a"} : Sent{});
  }
}

TEST(Typing, NotAllowedBeforeRegistration) {
  ConnHarness h;
  h.connect();
  EXPECT_FALSE(h.onNet([](irc::Conn& c) { return c.typingAllowed(); }));
}

TEST(Typing, IncomingNoticesReachThePageForOpenWindows) {
  ConnHarness h({}, [](config::Settings& s) { s.Ignores = {"spam"}; });
  h.registerAs("me", "message-tags");
  openWindows(h);
  struct Case {
    std::string line;
    std::optional<json> event;  // key, nick, state
  };
  auto ev = [](const std::string& key, const std::string& nick, const std::string& state) {
    return json{{"t", "typing"}, {"cid", "c1"}, {"key", key}, {"nick", nick}, {"state", state}};
  };
  const Case cases[] = {
      {"@+typing=active :bob!u@h TAGMSG #A", ev("#a", "bob", "active")},
      // To our own nick: the sender's private window.
      {"@+typing=paused :BOB!u@h TAGMSG ME", ev("bob", "BOB", "paused")},
      {"@+draft/typing=done :bob!u@h TAGMSG #a", ev("#a", "bob", "done")},
      {"@+typing=;+draft/typing=active :bob!u@h TAGMSG #a", ev("#a", "bob", "active")},
      {"@+typing=active;+draft/typing=done :bob!u@h TAGMSG #a", ev("#a", "bob", "active")},
      {"@+typing=typing :bob!u@h TAGMSG #a", std::nullopt},
      {"@+typing=Active :bob!u@h TAGMSG #a", std::nullopt},
      {"@+typing=active :carol!u@h TAGMSG me", std::nullopt},   // no window: none is made
      {"@+typing=active :bob!u@h TAGMSG #nowin", std::nullopt},
      {"@+typing=active :Me!u@h TAGMSG #a", std::nullopt},       // ourselves
      {"@+typing=active :spam!u@h TAGMSG #a", std::nullopt},     // ignored
      {"@+typing=active TAGMSG #a", std::nullopt},               // no sender
      {"@time=x :bob!u@h TAGMSG #a", std::nullopt},
      {":bob!u@h TAGMSG #a", std::nullopt},
      // A message ends its sender's typing; only a typing the page was told of needs ending.
      {":bob!u@h PRIVMSG #a :done typing", ev("#a", "bob", "done")},
      {":bob!u@h PRIVMSG #a :and again", std::nullopt},
      {"@+typing=done :bob!u@h TAGMSG #a", std::nullopt},
      {":carol!u@h PRIVMSG #a :never typed", std::nullopt},
      {":BOB!u@h PRIVMSG me :in private", ev("bob", "BOB", "done")},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    h.events->clear();
    h.feed({tc.line});
    ASSERT_TRUE(h.events->barrier());
    const auto got = h.events->ofType("typing");
    EXPECT_EQ(got, tc.event ? std::vector<json>{*tc.event} : std::vector<json>{});
  }
  EXPECT_FALSE(h.onNet([](irc::Conn& c) { return c.findWin("carol") != nullptr; }));
  for (const auto& [kind, text] : h.kindTexts("*")) EXPECT_NE(kind, "raw") << text;
}

TEST(Typing, EndpointSendsOnTheNetworkThread) {
  AppHarness a;
  a.store().updateSettings([](config::Settings& s) { s.AutoReconnect = false; });
  FakeIrcServer srv;
  config::Network n;
  n.Host = "127.0.0.1";
  n.Port = srv.port();
  n.Nick = "me";
  auto c = onNet(a.app().io, [&] { return a.app().connectNetwork(n, false); });
  ASSERT_TRUE(srv.accept());
  ASSERT_TRUE(srv.waitForPrefix("USER "));
  srv.send(":irc.test CAP * LS :message-tags");
  ASSERT_TRUE(srv.waitForPrefix("CAP REQ"));
  srv.send(":irc.test CAP * ACK :message-tags");
  ASSERT_TRUE(srv.waitForPrefix("CAP END"));
  srv.send(":irc.test 001 me :Welcome");
  srv.send(":me!u@h JOIN #a");
  srv.send("PING :joined");
  ASSERT_TRUE(srv.waitFor([](const std::string& l) { return l == "PONG :joined"; }));

  EXPECT_EQ(a.postJson("typing", {{"cid", c->ID}, {"key", "#a"}, {"state", "active"}}), json({{"ok", true}}));
  EXPECT_TRUE(srv.waitFor([](const std::string& l) { return l == "@+typing=active TAGMSG #a"; }));
  EXPECT_EQ(a.postJson("typing", {{"cid", "c99"}, {"key", "#a"}, {"state", "done"}}), json({{"ok", true}}));
  EXPECT_EQ(a.postJson("typing", {{"cid", c->ID}, {"key", "#a"}, {"state", "done"}}), json({{"ok", true}}));
  EXPECT_TRUE(srv.waitFor([](const std::string& l) { return l == "@+typing=done TAGMSG #a"; }));
  onNet(a.app().io, [&] { return a.app().removeConn(c->ID); });
}

}  // namespace
}  // namespace vesk::test
