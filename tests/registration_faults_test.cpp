// Registration against odd or hostile servers: bare welcomes, nameless senders, ISUPPORT that
// arrives with the welcome, refused nicks, and endless capability lists.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/case_map.h"
#include "support/conn_harness.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;


// Lines the fake server received, in arrival order, that begin with prefix.
std::vector<std::string> sentStartingWith(ConnHarness& h, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : h.server.received())
    if (l.starts_with(prefix)) out.push_back(l);
  return out;
}

// Connects and ends capability negotiation with an empty offer.
void connectWithoutCaps(ConnHarness& h) {
  // Waiting for CAP END ensures the client has left negotiation before the test sends registration
  // replies.
  h.connect();
  h.server.send(":irc.test CAP * LS :");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "CAP END"; }));
}

// Harness timings with only the delay changed after which autojoins go out when no end of MOTD
// arrives.
irc::Timings welcomeFallback(std::chrono::milliseconds d) {
  irc::Timings t = harnessTimings();
  t.welcomeFallback = d;
  return t;
}

TEST(RegistrationFaults, WelcomeWithoutANickKeepsTheOneWeAskedFor) {
  struct Case {
    std::vector<std::string> before;  // server lines before the welcome
    std::string welcome;
    std::string nick;
  };
  // A welcome without a nick parameter, or with an empty one, keeps the last nick requested: me,
  // or me_ once a 433 collision has made the client try AltNick.
  const Case cases[] = {
      {{}, ":s 001", "me"},
      {{}, ":s 001 :", "me"},
      {{":s 433 * me :Nickname is already in use"}, ":s 001", "me_"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.welcome + (tc.before.empty() ? "" : " after a collision"));
    ConnHarness h(config::Network{}, [](config::Settings& s) { s.AltNick = "me_"; });
    connectWithoutCaps(h);
    for (const auto& l : tc.before) h.server.send(l);
    h.feed({tc.welcome});
    h.onNet([&](irc::Conn& c) {
      EXPECT_TRUE(c.registered);
      EXPECT_EQ(c.State, ConnState::Connected);
      EXPECT_EQ(c.Nick, tc.nick);
      return 0;
    });
    // A sender without a nick is never us; our own JOIN still is.
    h.feed({":!@ JOIN #x", "JOIN #y", ":" + tc.nick + "!u@h JOIN #z"});
    // #x comes from a sender with an empty nick and #y from a line without a prefix, so neither
    // may open a window; the join from our nick marks #z joined.
    h.onNet([](irc::Conn& c) {
      EXPECT_EQ(c.findWin("#x"), nullptr);
      EXPECT_EQ(c.findWin("#y"), nullptr);
      EXPECT_TRUE(c.findWin("#z") && c.findWin("#z")->Joined);
      return 0;
    });
  }
}

TEST(RegistrationFaults, AnEmptyNickIsNobodyEvenWhenOursIsEmpty) {
  ConnHarness h;
  // Even with our nick empty, an empty nick must not count as us.
  h.onNet([](irc::Conn& c) {
    c.Nick = "";
    EXPECT_FALSE(c.isMe(""));
    return 0;
  });
}

// The whole welcome in one write: the joins wait for the end of the MOTD, by which time the
// server's channel types are known.
TEST(RegistrationFaults, JoinsUseTheChannelTypesSentWithTheWelcome) {
  struct Case {
    std::string chantypes;  // ISUPPORT token, empty for none
    std::string motd;       // the lines that end the welcome
    std::string join;
  };
  const std::string motd = ":irc.test 375 me :- irc.test Message of the Day -\r\n"
                           ":irc.test 372 me :- hello\r\n"
                           ":irc.test 376 me :End of /MOTD command.\r\n";
  const std::string noMotd = ":irc.test 422 me :MOTD File is missing\r\n";
  // With CHANTYPES listing +, the channel +plus goes out as given; without it the client prepends
  // #. Both channels share one comma-separated JOIN.
  const Case cases[] = {
      {"CHANTYPES=#&+ ", motd, "JOIN +plus,#a"},
      {"CHANTYPES=#&+ ", noMotd, "JOIN +plus,#a"},
      {"", motd, "JOIN #+plus,#a"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.join);
    config::Network net;
    net.AutoJoin = "+plus,#a";
    ConnHarness h(net, nullptr, welcomeFallback(30s));  // only the end of the MOTD can start the joins
    connectWithoutCaps(h);
    h.server.sendRaw(":irc.test 001 me :Welcome to the test network me\r\n"
                     ":irc.test 002 me :Your host is irc.test\r\n"
                     ":irc.test 003 me :This server was created today\r\n"
                     ":irc.test 004 me irc.test test-1.0 iow biklmnopstv\r\n"
                     ":irc.test 005 me " + tc.chantypes + "PREFIX=(ov)@+ NETWORK=Test :are supported by this server\r\n" +
                     tc.motd);
    ASSERT_TRUE(h.sent([](const std::string& l) { return l.starts_with("JOIN "); }));
    // feed with no lines waits for the PONG to its PING, so every line sent before it has reached
    // the server and the count below is final.
    h.feed({});
    EXPECT_EQ(sentStartingWith(h, "JOIN "), std::vector<std::string>{tc.join});
  }
}

TEST(RegistrationFaults, JoinsGoOutAfterTheFallbackWithoutAnEndOfMotd) {
  config::Network net;
  net.AutoJoin = "#a";
  ConnHarness h(net, nullptr, welcomeFallback(300ms));
  connectWithoutCaps(h);
  const auto welcomed = std::chrono::steady_clock::now();
  h.server.send(":irc.test 001 me :Welcome");
  ASSERT_TRUE(h.sentLine("JOIN #a"));
  // The JOIN cannot leave before the 300 ms fallback has passed since the welcome.
  EXPECT_GE(std::chrono::steady_clock::now() - welcomed, 300ms);
  // An end of MOTD arriving late starts nothing again.
  h.feed({":irc.test 376 me :End of /MOTD command."});
  EXPECT_EQ(sentStartingWith(h, "JOIN "), std::vector<std::string>{"JOIN #a"});
}

TEST(RegistrationFaults, TheFallbackAfterAnEndOfMotdStartsNothingAgain) {
  config::Network net;
  net.AutoJoin = "#a";
  ConnHarness h(net, nullptr, welcomeFallback(100ms));
  connectWithoutCaps(h);
  h.server.send(":irc.test 001 me :Welcome");
  h.server.send(":irc.test 422 me :MOTD File is missing");
  ASSERT_TRUE(h.sentLine("JOIN #a"));
  std::this_thread::sleep_for(600ms);  // six fallbacks
  // The fallback firing after the 422 has already started the joins must not send a second JOIN.
  h.feed({});
  EXPECT_EQ(sentStartingWith(h, "JOIN "), std::vector<std::string>{"JOIN #a"});
}

// A server that allows at most 9 bytes refuses longer nicks as erroneous (432) and has the
// wanted and alternative nicks taken (433): the client finds a nick it accepts.
TEST(RegistrationFaults, RefusedNicksShortenUntilTheServerTakesOne) {
  struct Case {
    std::string want, alt;
  };
  // The cases are a wanted nick too long with a short alternative, both too long, and a too-long
  // nick with no alternative at all.
  const Case cases[] = {{"vesktester", "vesk_"}, {"averyveryverylongnick", "anotheraltnick"}, {"vesktester", ""}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.want + " / " + tc.alt);
    config::Network net;
    net.Nick = tc.want;
    net.AltNick = tc.alt;
    ConnHarness h(net);
    auto burst = h.connect();
    h.server.send(":irc.test CAP * LS :");
    std::string nick = tc.want;
    ASSERT_NE(std::find(burst.begin(), burst.end(), "NICK " + nick), burst.end());
    bool welcomed = false;
    // The fake server answers 432 for any nick over 9 bytes, 433 for the wanted or alternative
    // nick compared case-insensitively, and otherwise welcomes; eleven rounds at most.
    for (int tries = 0; tries <= 10 && !welcomed; ++tries) {
      if (nick.size() > 9) {
        h.server.send(":irc.test 432 * " + nick + " :Erroneous Nickname");
      } else if (lower(nick) == lower(tc.want) || lower(nick) == lower(tc.alt)) {
        h.server.send(":irc.test 433 * " + nick + " :Nickname is already in use");
      } else {
        h.server.send(":irc.test 001 " + nick + " :Welcome");
        welcomed = true;
        break;
      }
      auto next = h.server.waitForPrefix("NICK ");
      ASSERT_TRUE(next) << "no new nick after " << nick;
      nick = next->substr(5);
      // Every replacement the client proposes must stay within 15 bytes, before the server's limit
      // is known.
      EXPECT_LE(nick.size(), 15u) << nick;
    }
    ASSERT_TRUE(welcomed) << "still refused: " << nick;
    h.feed({});
    // After the welcome, the accepted nick fits the 9-byte limit and is the connection's nick.
    EXPECT_LE(nick.size(), 9u);
    h.onNet([&](irc::Conn& c) {
      EXPECT_TRUE(c.registered);
      EXPECT_EQ(c.Nick, nick);
      return 0;
    });
  }
}

TEST(RegistrationFaults, AServerThatRefusesEveryNickLeavesTheChoiceToTheUser) {
  ConnHarness h(config::Network{}, [](config::Settings& s) { s.AltNick = "me_"; });
  auto burst = h.connect();
  h.server.send(":irc.test CAP * LS :");
  std::string nick = "me";
  // The nick of the burst and ten replacements, each refused.
  for (int i = 0; i < 11; ++i) {
    h.server.send(":irc.test 433 * " + nick + " :Nickname is already in use");
    // After the eleventh refusal no further NICK is awaited; the client must report in status
    // instead.
    if (i == 10) break;
    auto next = h.server.waitForPrefix("NICK ");
    ASSERT_TRUE(next) << "gave up after " << i << " replacements";
    nick = next->substr(5);
  }
  const std::string giveUp = "Nickname " + nick +
                             " is unavailable (Nickname is already in use). No nickname was accepted after 10 "
                             "tries: choose another one with /nick <name>";
  ASSERT_TRUE(h.events->waitForLine("*", giveUp));
  h.feed({});
  // One NICK from the burst plus ten replacements, and none after the client gives up.
  EXPECT_EQ(sentStartingWith(h, "NICK ").size(), 11u);
  EXPECT_EQ(h.kindTexts("*").back(), (KindText{"error", giveUp}));
  EXPECT_FALSE(h.onNet([](irc::Conn& c) { return c.registered; }));
}

// 2,000 continuation lines, then the last one.
TEST(RegistrationFaults, AnEndlessCapabilityListIsBoundedAndStillAnswered) {
  // Eight vendor-named tokens per line, none of which the client requests.
  auto junk = [](int i) {
    std::string tokens;
    for (int j = 0; j < 8; ++j) tokens += fmt::format("{}vendor.example/capability-{:04d}-{}=value", j ? " " : "", i, j);
    return tokens;
  };
  struct Case {
    std::string what;
    std::function<std::string(int)> tokens;  // of continuation line i
    std::string last;
    std::string answer;
  };
  // Unknown tokens are skipped for the wanted one in the last line; wanted tokens repeated on
  // every line are requested once each; an oversized sasl value is left out of the request.
  const Case cases[] = {
      {"others first", junk, "multi-prefix", "CAP REQ :multi-prefix"},
      {"ours over and over", [](int) { return std::string("chghost multi-prefix"); }, "multi-prefix",
       "CAP REQ :chghost multi-prefix"},
      {"an oversized value first", [](int i) { return i == 0 ? "sasl=" + std::string(20000, 'P') : std::string("x"); },
       "userhost-in-names", "CAP REQ :userhost-in-names"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    ConnHarness h;
    h.connect();
    std::string block;
    for (int i = 0; i < 2000; ++i) block += ":irc.test CAP * LS * :" + tc.tokens(i) + "\r\n";
    block += ":irc.test CAP * LS :" + tc.last + "\r\n";
    h.server.sendRaw(block);
    auto answer = h.server.waitFor([](const std::string& l) { return l.starts_with("CAP "); }, 10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, tc.answer);
    h.feed({});
    // The client answers exactly once, with either a request or an end, never both and never
    // twice.
    EXPECT_EQ(sentStartingWith(h, "CAP REQ").size() + sentStartingWith(h, "CAP END").size(), 1u);
    // The bytes kept from the list stay within 16384, although the server sent far more.
    EXPECT_LE(h.onNet([](irc::Conn& c) { return c.capLSBytes; }), 16384u);
  }
}

}  // namespace
}  // namespace vesk::test
