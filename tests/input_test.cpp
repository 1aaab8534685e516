// Typed text: chat versus commands, lines, aliases, the raw fallback and the message echoes.
#include <gtest/gtest.h>

#include "app/api_handlers.h"
#include "support/command_session.h"
#include "commands/input.h"

namespace vesk::test {
namespace {

using Strings = std::vector<std::string>;

// One typed line and what it must produce: the raw lines sent to the server and the summaries of
// the events sent to the page, both in order.
struct TypeCase {
  const char* name;
  std::string key;  // the window typed in
  std::string text;
  Strings sent;
  Strings events;
};

// Aliases in both the "name = body" and "name body" forms; "x = /x" expands into itself, to test
// the recursion limit.
const char* kAliases =
    "j = /join #$1\nx = /x\ntwo = /echo $1 | /echo $2-\nwhere = /echo [$chan]\nhi = /me says hi to $1-\n"
    "greet /msg $1 hello from $me";

// Runs each case in a fresh session, so windows, aliases and sent lines from one case never leak
// into the next.
void runTyped(const std::vector<TypeCase>& cases) {
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s([](config::Settings& st) { st.Aliases = kAliases; });
    s.joinChannel();
    // A message from carol to #gone opens a window for a channel we never joined, used by the "a
    // channel we left" case.
    s.step({":carol!c@host PRIVMSG #gone :x", ":irc.test FOO"});  // a channel window we are not in
    auto got = s.type(tc.key, tc.text);
    EXPECT_EQ(got.sent, tc.sent);
    EXPECT_EQ(got.events, tc.events);
  }
}

// Unknown commands go out uppercased: "/motd" becomes "MOTD " with a trailing space. In "/FOO  a
// b" only the blank run after the command is collapsed, giving "FOO a  b".
TEST(Input, ChatAndCommands) {
  runTyped({
      {"chat text", "#c", "hello", {"PRIVMSG #c :hello"}, {"line #c msg <me> self: hello"}},
      {"an escaped slash", "#c", "/ /join x", {"PRIVMSG #c :/join x"}, {"line #c msg <me> self: /join x"}},
      {"a lone slash", "#c", "/", {"PRIVMSG #c :/"}, {"line #c msg <me> self: /"}},
      {"lines in order, blank ones skipped", "#c", "a\r\n\n   \n/me b",
       {"PRIVMSG #c :a", "PRIVMSG #c :\001ACTION b\001"},
       {"line #c msg <me> self: a", "line #c action <me> self: b"}},
      {"chat text keeps its blanks", "#c", "  spaced  ", {"PRIVMSG #c :  spaced  "},
       {"line #c msg <me> self:   spaced  "}},
      {"status refuses chat", "*", "hi", {},
       {"line * error: You can't chat in the status window. To join a channel type /join and its name, for example: /join Fernwick"}},
      {"a channel we left", "#gone", "hi", {},
       {"line #gone error: You're not on this channel. Type /join #gone to rejoin."}},
      {"unknown commands go out raw", "#c", "/motd", {"MOTD "}, {}},
      {"with their words", "#c", "/FOO  a  b", {"FOO a  b"}, {}},
  });
}

// Alias names match in any case. In "/two a b|c d" only the alias body's own "|" splits pieces, so
// $2- keeps "b|c d". $chan is empty in the status window.
TEST(Input, Aliases) {
  runTyped({
      {"variables", "#c", "/j test", {"JOIN #test"}, {}},
      {"any case", "#c", "/J test", {"JOIN #test"}, {}},
      {"pieces run in order; a | inside an argument stays", "#c", "/two a b|c d", {},
       {"line #c info: a", "line #c info: b|c d"}},
      {"$chan in status is empty", "*", "/where", {}, {"line * info: []"}},
      {"$chan in a channel", "#c", "/where", {}, {"line #c info: [#c]"}},
      {"an alias of an alias", "#c", "/hi all of you", {"PRIVMSG #c :\001ACTION says hi to all of you\001"},
       {"line #c action <me> self: says hi to all of you"}},
      {"name body form", "#c", "/greet bob", {"PRIVMSG bob :hello from me"}, {"line #c info: -> *bob* hello from me"}},
      // Six expansions, then the seventh /x is no alias any more and goes out raw.
      {"recursion stops", "#c", "/x", {"X "}, {}},
  });
}

// A NickServ identify or register, and a ChanServ register, go out unchanged, but the page's echo
// shows ******** for the words after the command. A 400-character target sends nothing, and the
// error shows its first 40 characters and "...".
TEST(Input, MessagesToTargets) {
  runTyped({
      {"no window for the target", "#c", "/msg bob hi", {"PRIVMSG bob :hi"}, {"line #c info: -> *bob* hi"}},
      {"into the channel's window", "*", "/msg #C hi all", {"PRIVMSG #C :hi all"}, {"line #c msg <me> self: hi all"}},
      {"a notice", "#c", "/notice bob psst", {"NOTICE bob :psst"}, {"line #c notice: -> -bob- psst"}},
      {"NickServ passwords are masked", "#c", "/msg NickServ identify hunter2",
       {"PRIVMSG NickServ :identify hunter2"}, {"line #c info: -> *NickServ* identify ********"}},
      {"register too", "#c", "/msg nickserv REGISTER hunter2 me@example.org",
       {"PRIVMSG nickserv :REGISTER hunter2 me@example.org"}, {"line #c info: -> *nickserv* REGISTER ********"}},
      {"other text to NickServ is shown", "#c", "/msg NickServ info me", {"PRIVMSG NickServ :info me"},
       {"line #c info: -> *NickServ* info me"}},
      {"services", "#c", "/ns IDENTIFY hunter2", {"PRIVMSG NickServ :IDENTIFY hunter2"},
       {"line #c info: -> *NickServ* IDENTIFY ********"}},
      {"chanserv register is masked", "#c", "/cs register #c secret", {"PRIVMSG ChanServ :register #c secret"},
       {"line #c info: -> *ChanServ* register ********"}},
      {"a target too long for any text", "#c", "/msg " + std::string(400, 'x') + " hi", {},
       {"line #c error: The name " + std::string(40, 'x') + "... is too long to send a message to"}},
  });
}

TEST(Input, LongMessagesAreSplit) {
  CommandSession s;
  s.joinChannel();
  auto got = s.type("#c", std::string(1000, 'x'));
  ASSERT_EQ(got.sent.size(), 3u);
  const std::string head = "PRIVMSG #c :";
  // 1000 characters split as 398 + 398 + 204, each piece sent with the same "PRIVMSG #c :" head,
  // and each one gets its own echo event.
  EXPECT_EQ(got.sent[0], head + std::string(398, 'x'));
  EXPECT_EQ(got.sent[1], head + std::string(398, 'x'));
  EXPECT_EQ(got.sent[2], head + std::string(204, 'x'));
  EXPECT_EQ(got.events.size(), 3u);
}

TEST(Input, TypingIntoAWindowMakesItActive) {
  CommandSession s;
  s.joinChannel();
  // Status is made active first, so the check below proves that typing, even a failing "/ns",
  // switches the active window to #c.
  s.h.onNet([&](irc::Conn& c) { c.setActive("*"); });
  EXPECT_EQ(s.type("#c", "/ns").events, Strings{"line #c error: Usage: /ns command"});
  EXPECT_EQ(s.onNet([](irc::Conn& c) { return c.active; }), "#c");
}

// The ConnHarness is never registered, so every command below meets the not-connected paths.
TEST(Input, WithoutAConnection) {
  ConnHarness h;
  auto brief = [&](const std::string& key, const std::string& text) {
    h.events->clear();
    h.onNet([&](irc::Conn& c) { commands::input(c, key, text); });
    EXPECT_TRUE(h.events->barrier());
    Strings out;
    for (const auto& e : h.events->all()) out.push_back(summary(e));
    return out;
  };
  EXPECT_EQ(brief("*", "/foo bar"),
            Strings{"line * error: Unknown command /foo (not connected). Type /help for a list of commands."});
  // Opens a query window for bob, so chat typed there reaches the not-connected error rather than
  // a window check.
  h.onNet([](irc::Conn& c) { return &c.getWin("bob", WinType::Query, false); });
  EXPECT_EQ(brief("bob", "hello"),
            Strings{"line bob error: Not connected to server. Use File > Connect or /server <host>"});
  EXPECT_EQ(brief("bob", "/raw PING x"), Strings{"line bob error: Not connected"});
  // /nick while disconnected only stores the nick in Net.Nick and emits a conn event, as the next
  // check confirms.
  EXPECT_EQ(brief("bob", "/nick later"),
            (Strings{"conn later", "line * info: Your nick will be later when you connect"}));
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.Net.Nick; }), "later");
}

TEST(Input, TheInputEndpoint) {
  CommandSession s;
  s.joinChannel();
  s.h.server.clearReceived();
  // The harness's connection is not in the application's list; the endpoint finds it by id.
  {
    std::lock_guard lk(s.h.app->mu);
    // The entry is pushed while holding app->mu, the same lock this test takes around the
    // application's connection list.
    s.h.app->conns.push_back({s.h.conn, "", "Test"});
  }
  // apiInput yields nullopt both when the cid is found and the line is sent, and when the cid is
  // unknown.
  EXPECT_EQ(runAwaitable(app::apiInput(*s.h.app, {{"cid", "c1"}, {"key", "#c"}, {"text", "via the page"}})), std::nullopt);
  EXPECT_TRUE(s.h.sentLine("PRIVMSG #c :via the page"));
  EXPECT_EQ(runAwaitable(app::apiInput(*s.h.app, {{"cid", "nobody"}, {"key", "#c"}, {"text", "lost"}})), std::nullopt);
}

TEST(Input, PerformLinesRunAfterTheWelcome) {
  config::Network net;
  // Perform lines run with or without a leading slash. Blank lines are skipped, CRLF endings are
  // accepted and $me is replaced by the registered nick, so "echo hi $me" shows "hi me2" in
  // status.
  net.Perform = "echo hi $me\n   \n/msg NickServ hi $me\r\nmode $me +i";
  net.AutoJoin = "#after";
  ConnHarness h(net);
  h.registerAs("me2");
  h.feed({":irc.test 376 me2 :End of /MOTD command."});
  EXPECT_TRUE(h.events->waitForLine("*", "hi me2"));
  const auto sent = h.server.received();
  const Strings want = {"PRIVMSG NickServ :hi me2", "MODE me2 +i", "JOIN #after"};
  // std::search needs the three lines next to each other and in this order, so the perform lines
  // must come straight before the autojoin.
  auto it = std::search(sent.begin(), sent.end(), want.begin(), want.end());
  EXPECT_NE(it, sent.end()) << "perform lines, then the joins";
}

}  // namespace
}  // namespace vesk::test
