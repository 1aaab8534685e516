// The built-in slash commands: what each writes to the server and shows.
#include <gtest/gtest.h>

#include <regex>

#include "support/command_session.h"
#include "commands/input.h"

namespace vesk::test {
namespace {

using Strings = std::vector<std::string>;

// One typed line and what it must produce: the exact lines sent to the server and the event
// summaries, both in order.
struct CommandCase {
  std::string key;  // the window typed in
  std::string text;
  Strings sent;
  Strings events;
};

// Each case in a fresh session joined to #c (bob is an operator there, seen as b@host).
void runCommands(const std::vector<CommandCase>& cases) {
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.key + " " + tc.text);
    // A fresh session per case keeps one command's state out of the next; PartMsg gives /part its
    // default reason.
    CommandSession s([](config::Settings& st) { st.PartMsg = "see you"; });
    s.joinChannel();
    s.step({":irc.test MODE #c +o bob"});
    // The open dave query lets cases typed there use it as the implied target.
    s.openQuery("dave");
    auto got = s.type(tc.key, tc.text);
    EXPECT_EQ(got.sent, tc.sent);
    EXPECT_EQ(got.events, tc.events);
  }
}

TEST(TypedCommands, Channels) {
  // Names typed without a prefix get #, so a,#b becomes #a,#b. /part in #c falls back to the
  // PartMsg reason, while from * it needs the channel named. /cycle parts with Cycling before
  // rejoining, and /invite and /rejoin from * send nothing at all. /list trims its argument and
  // prints a notice, and commands missing an argument send nothing and show their usage.
  runCommands({
      {"#c", "/join a,#b", {"JOIN #a,#b"}, {}},
      {"#c", "/j #x key", {"JOIN #x key"}, {}},
      {"*", "/join #c", {"JOIN #c"}, {"focus #c"}},  // already there: show it at once
      {"#c", "/join", {}, {"line #c error: Usage: /join #channel [key]"}},
      {"#c", "/part", {"PART #c :see you"}, {}},
      {"*", "/part #c bye now", {"PART #c :bye now"}, {}},
      {"*", "/part", {}, {"line * error: Usage: /part #channel [reason]"}},
      {"#c", "/cycle", {"PART #c :Cycling", "JOIN #c"}, {}},
      {"*", "/hop #elsewhere", {"JOIN #elsewhere"}, {}},
      {"*", "/rejoin", {}, {}},
      {"#c", "/names", {"NAMES #c"}, {}},
      {"#c", "/topic", {"TOPIC #c"}, {}},
      {"#c", "/topic new one", {"TOPIC #c :new one"}, {}},
      {"*", "/topic #d other", {"TOPIC #d :other"}, {}},
      {"*", "/topic", {}, {"line * error: Usage: /topic #channel [new topic]"}},
      {"#c", "/invite carol", {"INVITE carol #c"}, {}},
      {"*", "/invite carol", {}, {}},
      {"*", "/invite", {}, {"line * error: Usage: /invite nick [#channel]"}},
      {"#c", "/list", {"LIST"}, {"line #c info: Requesting channel list..."}},
      {"#c", "/list  >5  ", {"LIST >5"}, {"line #c info: Requesting channel list..."}},
  });
}

TEST(TypedCommands, Operators) {
  // Five nicks are split into a MODE line of four and one of one. /kb bans the mask *!*@host built
  // from bob's known host, which /unban BOB also finds regardless of case. An unknown nick becomes
  // nobody!*@*, a mask with a wildcard is used as typed, and /ban or /unban alone lists the bans.
  // In a query, /whois uses that nick, sending it twice.
  runCommands({
      {"#c", "/op a b c d e", {"MODE #c +oooo a b c d", "MODE #c +o e"}, {}},
      {"#c", "/devoice a", {"MODE #c -v a"}, {}},
      {"*", "/halfop #x a b", {"MODE #x +hh a b"}, {}},
      {"*", "/dehalfop a", {}, {"line * error: Usage: /dehalfop nick [nick...]"}},
      {"#c", "/kick bob", {"KICK #c bob :bob"}, {}},
      {"#c", "/k bob go away", {"KICK #c bob :go away"}, {}},
      {"#c", "/kick", {}, {"line #c error: Usage: /kick nick [reason]"}},
      {"#c", "/kb bob", {"MODE #c +b *!*@host", "KICK #c bob :Banned"}, {}},
      {"#c", "/kb bob spam", {"MODE #c +b *!*@host", "KICK #c bob :spam"}, {}},
      {"#c", "/ban", {"MODE #c +b"}, {}},
      {"#c", "/unban", {"MODE #c +b"}, {}},
      {"#c", "/ban nobody", {"MODE #c +b nobody!*@*"}, {}},
      {"#c", "/ban bob*", {"MODE #c +b bob*"}, {}},
      {"#c", "/unban BOB", {"MODE #c -b *!*@host"}, {}},
      {"*", "/ban bob", {}, {"line * error: Usage: /ban nick|mask"}},
      {"#c", "/banlist", {"MODE #c +b"}, {}},
      {"#c", "/mode", {"MODE #c"}, {}},
      {"*", "/mode", {"MODE me"}, {}},
      {"#c", "/mode +m", {"MODE #c +m"}, {}},
      {"#c", "/mode bob +i", {"MODE bob +i"}, {}},
      {"#c", "/mode me +i", {"MODE me +i"}, {}},
      {"#c", "/whois", {}, {"line #c error: Usage: /whois nick"}},
      {"dave", "/whois", {"WHOIS dave dave"}, {}},
      {"#c", "/wi bob", {"WHOIS bob bob"}, {}},
      {"#c", "/who", {}, {}},
      {"#c", "/who #c o", {"WHO #c o"}, {}},
      {"#c", "/whowas bob x", {"WHOWAS bob"}, {}},
  });
}

TEST(TypedCommands, MessagesAndCtcp) {
  // /me needs a channel or query window. /describe and /query open the target's window, with
  // /query also focusing it, before showing the line. CTCP commands are upper-cased, and only the
  // command word is echoed. /bs forwards its text to BotServ as a PRIVMSG.
  runCommands({
      {"#c", "/me waves", {"PRIVMSG #c :\001ACTION waves\001"}, {"line #c action <me> self: waves"}},
      {"*", "/me waves", {}, {"line * error: /me only works in a channel or private chat"}},
      {"#c", "/describe carol hugs you", {"PRIVMSG carol :\001ACTION hugs you\001"},
       {"win carol", "line carol action <me> self: hugs you"}},
      {"#c", "/query carol hi", {"PRIVMSG carol :hi"}, {"win carol focus", "line carol msg <me> self: hi"}},
      {"#c", "/query", {}, {"line #c error: Usage: /query nick [message]"}},
      {"#c", "/msg bob", {}, {"line #c error: Usage: /msg nick message"}},
      {"#c", "/ctcp bob version", {"PRIVMSG bob :\001VERSION\001"}, {"line #c ctcp: -> [bob] VERSION"}},
      {"#c", "/ctcp bob time now", {"PRIVMSG bob :\001TIME now\001"}, {"line #c ctcp: -> [bob] TIME"}},
      {"#c", "/ctcp bob", {}, {"line #c error: Usage: /ctcp nick command [args]"}},
      {"#c", "/version bob", {"PRIVMSG bob :\001VERSION\001"}, {"line #c ctcp: -> [bob] VERSION"}},
      {"dave", "/finger", {"PRIVMSG dave :\001FINGER\001"}, {"line dave ctcp: -> [dave] FINGER"}},
      {"*", "/ping", {}, {"line * error: Usage: /ping nick"}},
      {"#c", "/ns", {}, {"line #c error: Usage: /ns command"}},
      {"#c", "/bs help", {"PRIVMSG BotServ :help"}, {"line #c info: -> *BotServ* help"}},
  });
}

TEST(TypedCommands, ConnectionWindowAndMisc) {
  // /away without text uses a default message and /back clears it. /quote sends its text raw and
  // echoes it to the * window, and /echo keeps inner spaces while dropping the leading ones.
  // Events that are not lines appear as their JSON, and /dcc subcommands match regardless of case.
  // /dcc send with no file or an empty one asks the page to pick one.
  runCommands({
      {"#c", "/nick other", {"NICK other"}, {}},
      {"#c", "/nick", {}, {"line #c error: Usage: /nick newnick"}},
      {"#c", "/away", {"AWAY :I'm away right now"}, {}},
      {"#c", "/away lunch", {"AWAY :lunch"}, {}},
      {"#c", "/back", {"AWAY"}, {}},
      {"#c", "/raw", {}, {"line #c error: Usage: /raw command"}},
      {"#c", "/quote PRIVMSG x :y", {"PRIVMSG x :y"}, {"line * raw: -> PRIVMSG x :y"}},
      {"#c", "/server", {}, {"line #c error: Usage: /server [-m] [-e] [-j #channel] host [port] [password]   (-m = new window, -e = SSL)"}},
      {"#c", "/echo", {}, {"line #c info: "}},
      {"#c", "/echo  two  words", {}, {"line #c info: two  words"}},
      {"#c", "/clear", {}, {R"({"cid":"c1","key":"#c","t":"clear"})"}},
      {"#c", "/dcc", {}, {"line #c error: Usage: /dcc send nick [file]  \u00b7  /dcc chat nick  \u00b7  /dcc list"}},
      {"#c", "/dcc foo", {}, {"line #c error: Usage: /dcc send nick [file]  \u00b7  /dcc chat nick  \u00b7  /dcc list"}},
      {"#c", "/dcc send", {}, {"line #c error: Usage: /dcc send nick [file]"}},
      {"#c", "/dcc send bob", {}, {R"({"cid":"c1","nick":"bob","t":"dccpick"})"}},
      {"#c", "/dcc send bob \"\"", {}, {R"({"cid":"c1","nick":"bob","t":"dccpick"})"}},
      {"#c", "/dcc LIST", {}, {R"({"t":"dcclist"})"}},
      {"#c", "/dcc chat", {}, {"line #c error: Usage: /dcc chat nick"}},
      {"#c", "/notify -r", {}, {"line #c error: Usage: /notify -r nick"}},
      {"#c", "/notify", {}, {"line #c info: Your friends list is empty. Add someone with /notify nick"}},
      {"#c", "/ignore", {}, {"line #c info: Your ignore list is empty"}},
      {"#c", "/unignore", {}, {"line #c error: Usage: /unignore nick|mask"}},
  });
}

TEST(TypedCommands, PingCarriesMilliseconds) {
  CommandSession s;
  s.openQuery("bob");
  // The PING payload is the sending time in milliseconds, so it must fall between the clock read
  // before and after /ping.
  const int64_t before = nowMillis();
  auto got = s.type("bob", "/ping");
  ASSERT_EQ(got.sent.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(got.sent[0], m, std::regex("PRIVMSG bob :\001PING (\\d+)\001")));
  EXPECT_GE(std::stoll(m[1]), before);
  EXPECT_LE(std::stoll(m[1]), nowMillis());
}

TEST(TypedCommands, ClearEmptiesWindows) {
  CommandSession s;
  s.joinChannel();
  s.openQuery("bob");
  const auto events = s.type("#c", "/clearall").events;
  // Every window, the server window * and the query included, ends up empty and gets its own clear
  // event.
  for (const std::string key : {"*", "#c", "bob"}) {
    EXPECT_EQ(s.texts(key), Strings{}) << key;
    const std::string ev = R"({"cid":"c1","key":")" + key + R"(","t":"clear"})";
    EXPECT_NE(std::find(events.begin(), events.end(), ev), events.end()) << key;
  }
}

TEST(TypedCommands, HelpAndAliases) {
  // The alias text mixes a line starting with ;, a blank line and padding. The listing below shows
  // the ; line kept as an alias, the blank one skipped and the outer spaces trimmed.
  CommandSession s([](config::Settings& st) { st.Aliases = "; mine\n/j = /join #$1\n\n  hi  /me hi  "; });
  auto help = s.type("*", "/help").events;
  // /help prints a header line followed by the command list, 18 info events in all.
  ASSERT_EQ(help.size(), 18u);
  EXPECT_EQ(help[0], "line * info: Vesk commands:");
  EXPECT_EQ(s.type("*", "/aliases").events,
            (Strings{"line * info: Your aliases (edit them in Options > Aliases):", "line * info:   /; mine",
                     "line * info:   /j = /join #$1", "line * info:   /hi  /me hi"}));
}

// Settings lists change on the application's job thread; wait for the configuration event.
nlohmann::json configAfter(CommandSession& s, const std::string& key, const std::string& text) {
  // Cleared first so that waitForType finds the config event caused by this command, not an
  // earlier one.
  s.h.events->clear();
  s.h.onNet([&](irc::Conn& c) { commands::input(c, key, text); });
  auto ev = s.h.events->waitForType("config");
  EXPECT_TRUE(ev) << text;
  // On timeout a null value is returned, so the caller's comparison fails instead of dereferencing
  // an empty optional.
  return ev ? (*ev)["config"]["settings"] : nlohmann::json();
}

TEST(TypedCommands, IgnoreAndNotifyListsAreSaved) {
  CommandSession s;
  EXPECT_EQ(configAfter(s, "*", "/ignore bob")["ignores"], nlohmann::json::array({"bob"}));
  // A bare nick is stored as typed but announced as the mask bob!*@*.
  EXPECT_EQ(s.texts("*").back(), "Now ignoring bob!*@*");
  // Ignoring BOB again leaves the list as it was, so nicks are compared regardless of case.
  EXPECT_EQ(configAfter(s, "*", "/ignore BOB")["ignores"], nlohmann::json::array({"bob"}));
  EXPECT_EQ(configAfter(s, "*", "/ignore *!*@bad.host")["ignores"], nlohmann::json::array({"bob", "*!*@bad.host"}));
  EXPECT_EQ(s.texts("*").back(), "Now ignoring *!*@bad.host");
  EXPECT_EQ(configAfter(s, "*", "/unignore Bob")["ignores"], nlohmann::json::array({"*!*@bad.host"}));
  EXPECT_EQ(s.texts("*").back(), "No longer ignoring Bob");

  EXPECT_EQ(configAfter(s, "*", "/notify bob")["notifyList"], nlohmann::json::array({"bob"}));
  EXPECT_EQ(s.texts("*").back(), "bob added to your friends list - you'll be told when they come online");
  EXPECT_EQ(configAfter(s, "*", "/friend carol")["notifyList"], nlohmann::json::array({"bob", "carol"}));
  // Adding BOB replaces the existing bob and moves it to the end of the list.
  EXPECT_EQ(configAfter(s, "*", "/notify BOB")["notifyList"], nlohmann::json::array({"carol", "BOB"}));
  EXPECT_EQ(configAfter(s, "*", "/notify -d carol")["notifyList"], nlohmann::json::array({"BOB"}));
  EXPECT_EQ(s.texts("*").back(), "carol removed from your friends list");
  // Saved, not only announced.
  EXPECT_EQ(s.h.store->settings()->NotifyList, std::vector<std::string>{"BOB"});
  s.type("*", "/notify");
  const auto texts = s.texts("*");
  // The listing ends with the friends line and an online count of zero.
  EXPECT_EQ(Strings(texts.end() - 2, texts.end()), (Strings{"Friends: BOB", "Online now (0): "}));
}

TEST(TypedCommands, QuitAndReconnect) {
  CommandSession s;
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/quit gone fishing"); });
  // /quit sends QUIT with the typed reason and leaves the connection Disconnected.
  EXPECT_TRUE(s.h.sentLine("QUIT :gone fishing"));
  EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.State; }), ConnState::Disconnected);
  auto t = harnessTimings();
  // A 50 ms pause keeps the test from waiting the default reconnect delay before the fake server
  // sees the new connection.
  t.reconnectPause = std::chrono::milliseconds(50);
  CommandSession r(nullptr, t);
  r.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/reconnect"); });
  EXPECT_TRUE(r.h.sentLine("QUIT :Reconnecting"));
  EXPECT_TRUE(r.h.server.accept()) << "no new connection after /reconnect";
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

config::Network netAfter(CommandSession& s, const std::string& text) {
  // Runs the command in the * window on the network thread, then reads the connection's network
  // settings through a second call.
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", text); });
  return s.onNet([](irc::Conn& c) { return c.Net; });
}

TEST(ServerCommand, FlagsPortsAndPasswords) {
  struct Case {
    std::string text;
    std::string host;
    int port;
    bool tls;
    std::string password;
  };
  // Default ports are 6667 plain and 6697 with TLS. A + before the port, after a colon or as its
  // own word, turns TLS on, and a port that is not a number falls back to 6667. The word after the
  // port is the password, and anything beyond it is dropped.
  const Case cases[] = {
      {"/server -e 127.0.0.2 7000 secret", "127.0.0.2", 7000, true, "secret"},
      {"/server 127.0.0.2:+7000", "127.0.0.2", 7000, true, ""},
      {"/server 127.0.0.2", "127.0.0.2", 6667, false, ""},
      {"/server 127.0.0.2:abc", "127.0.0.2", 6667, false, ""},
      {"/server 127.0.0.2 +6697 7000 pw extra", "127.0.0.2", 6697, true, "7000"},
      {"/sv -tls 127.0.0.2", "127.0.0.2", 6697, true, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    CommandSession s;
    const auto net = netAfter(s, tc.text);
    EXPECT_EQ(net.Host, tc.host);
    EXPECT_EQ(net.Port, tc.port);
    EXPECT_EQ(net.TLS, tc.tls);
    EXPECT_EQ(net.Password, tc.password);
    // Each server change disconnects the current server with this quit message.
    EXPECT_TRUE(s.h.sentLine("QUIT :Changing server"));
  }
}

TEST(ServerCommand, ASavedNetworkIsUsedWithTheTypedPort) {
  CommandSession s;
  auto cfg = *s.h.store->snapshot();
  config::Network saved;
  saved.ID = "n1";
  saved.Name = "Fernwick";
  saved.Host = "Irc.Fernwick.Test";
  saved.Port = 6697;
  saved.Nick = "savednick";
  saved.Perform = "/echo hi";
  cfg.Networks.push_back(saved);
  s.h.store->setConfig(cfg);
  // The typed host differs from the saved one only in case, yet the saved entry is found and keeps
  // its ID, nick and Perform. The typed port and the -j channel override it.
  const auto net = netAfter(s, "/server -j #home irc.fernwick.TEST 7001");
  EXPECT_EQ(net.ID, "n1");
  EXPECT_EQ(net.Nick, "savednick");
  EXPECT_EQ(net.Perform, "/echo hi");
  EXPECT_EQ(net.Port, 7001);
  EXPECT_FALSE(net.TLS);
  EXPECT_EQ(net.AutoJoin, "#home");
  // The status name comes from the saved network's Name rather than the host.
  EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.status().Name; }), "Fernwick");
}

TEST(ServerCommand, NewWindowMakesASecondConnection) {
  CommandSession s;
  // -me combines the new-window and TLS flags, so the added connection uses port 6697 with TLS.
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/server -me 127.0.0.3"); });
  auto added = s.h.events->waitForType("connadd");
  ASSERT_TRUE(added);
  EXPECT_EQ((*added)["conn"]["host"], "127.0.0.3");
  EXPECT_EQ((*added)["conn"]["port"], 6697);
  EXPECT_EQ((*added)["conn"]["tls"], true);
  EXPECT_EQ(s.texts("*").back(), "Opening a new server window for 127.0.0.3:6697...");
  // This connection is left alone.
  EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.State; }), ConnState::Connected);
}

}  // namespace
}  // namespace vesk::test
