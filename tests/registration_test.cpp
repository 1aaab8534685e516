// Capability negotiation, SASL, nick collisions, the welcome and the joins after it.
#include <gtest/gtest.h>

#include "support/conn_harness.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

config::Network saslNet() {
  config::Network n;
  n.SASLUser = "acct";
  n.SASLPass = "pw";
  return n;
}

// Each case feeds one or more CAP LS lines and checks the first CAP line the client sends back. A
// default Network has no SASL account, so sasl is asked for only with saslNet(). The cases show
// that names the client does not use (foo, draft/account-registration) are dropped and the
// server's order is kept. A list offering only sasl=EXTERNAL is not asked for here, while a bare
// sasl or a list that includes PLAIN is.
TEST(Registration, CapRequestsOnlyWhatWeUseInOfferedOrder) {
  struct Case {
    config::Network net;
    std::vector<std::string> ls;  // server lines
    // The exact first CAP line the client must send.
    std::string answer;
  };
  const Case cases[] = {
      {{}, {":s CAP * LS :draft/account-registration multi-prefix chghost foo"}, "CAP REQ :multi-prefix chghost"},
      {{}, {":s CAP * LS :draft/account-registration"}, "CAP END"},
      // Continuation lines are gathered and answered once.
      {{},
       {":s CAP * LS * :userhost-in-names sasl=PLAIN", ":s CAP * LS * :message-tags",
        ":s CAP * LS :multi-prefix"},
       "CAP REQ :userhost-in-names message-tags multi-prefix"},
      {saslNet(), {":s CAP * LS :sasl=EXTERNAL multi-prefix"}, "CAP REQ :multi-prefix"},
      {saslNet(), {":s CAP * LS :sasl multi-prefix"}, "CAP REQ :sasl multi-prefix"},
      {saslNet(), {":s CAP * LS :sasl=EXTERNAL,PLAIN"}, "CAP REQ :sasl"},
      {{}, {":s CAP * LS :sasl=PLAIN"}, "CAP END"},  // no account set
  };
  // A fresh harness per case, so negotiation state from one case cannot carry into the next.
  for (const auto& c : cases) {
    ConnHarness h(c.net);
    h.connect();
    for (const auto& l : c.ls) h.server.send(l);
    // rfind with position 0 is a prefix test: it matches only lines that begin with "CAP ".
    auto got = h.server.waitFor([](const std::string& l) { return l.rfind("CAP ", 0) == 0; });
    ASSERT_TRUE(got);
    // The failure message names the case by its first LS line.
    EXPECT_EQ(*got, c.answer) << c.ls.front();
    // Nothing more after a single answer.
    for (const auto& l : h.server.drain(200ms)) EXPECT_NE(l.rfind("CAP ", 0), 0u) << l;
  }
}

// Walks the whole PLAIN login: LS, REQ, ACK, the mechanism, the server's empty challenge, the
// credentials, then 900 and 903 before CAP END. The expected payload carries the account name
// twice and then the password.
TEST(Registration, SaslPlainExchange) {
  ConnHarness h(saslNet());
  h.connect();
  h.server.send(":s CAP * LS :sasl");
  ASSERT_TRUE(h.server.waitForPrefix("CAP REQ :sasl"));
  h.server.send(":s CAP * ACK :sasl");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE PLAIN"; }));
  // A lone "+" is the server's empty challenge, which invites the credentials.
  h.server.send("AUTHENTICATE +");
  // base64("acct\0acct\0pw")
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE YWNjdABhY2N0AHB3"; }));
  h.server.send(":s 900 me me!u@h acct :You are now logged in as acct");
  h.server.send(":s 903 me :SASL authentication successful");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "CAP END"; }));
  h.feed({});
  auto texts = h.texts("*");
  // The trailing texts of 900 and 903 become the last two lines of the "*" window, in the order
  // they were sent.
  EXPECT_EQ(texts[texts.size() - 2], "You are now logged in as acct");
  EXPECT_EQ(texts.back(), "SASL authentication successful");
}

TEST(Registration, UnaskedAuthenticateIsNeverAnswered) {
  // Before any SASL exchange, after a registration without one, and a second "+" after the
  // credentials went out: none gets the user name or password.
  struct Case {
    std::string name;
    bool sasl;
  };
  // With sasl false the client never starts an exchange, so no answer is expected. With sasl true
  // exactly one answer is expected, the credentials sent during the exchange; the extra "+"
  // afterwards gets none.
  for (const auto& tc : {Case{"no sasl offered", false}, Case{"after the exchange", true}}) {
    SCOPED_TRACE(tc.name);
    ConnHarness h(saslNet());
    h.connect();
    if (tc.sasl) {
      h.server.send(":s CAP * LS :sasl");
      h.server.send(":s CAP * ACK :sasl");
      ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE PLAIN"; }));
      h.server.send("AUTHENTICATE +");
      ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE YWNjdABhY2N0AHB3"; }));
    }
    h.server.send("AUTHENTICATE +");
    h.feed({});
    int answers = 0;
    for (const auto& l : h.server.received())
      if (l.rfind("AUTHENTICATE ", 0) == 0 && l != "AUTHENTICATE PLAIN") ++answers;
    EXPECT_EQ(answers, tc.sasl ? 1 : 0);
  }
}

// A 904 still ends negotiation with CAP END, so registration is not left waiting. The server's
// text is shown with a "SASL: " prefix.
TEST(Registration, SaslFailureStillEndsCap) {
  ConnHarness h(saslNet());
  h.connect();
  h.server.send(":s CAP * LS :sasl");
  h.server.send(":s CAP * ACK :sasl");
  h.server.send("AUTHENTICATE +");
  h.server.send(":s 904 me :SASL authentication failed");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "CAP END"; }));
  h.feed({});
  EXPECT_EQ(h.texts("*").back(), "SASL: SASL authentication failed");
}

TEST(Registration, SaslPayloadIsSentInPiecesOf400) {
  struct Case {
    size_t passLen;  // user "u": "u\0u\0" + pass is 4 + passLen bytes
    std::vector<size_t> pieces;
  };
  // 300 bytes encode to exactly 400 characters; 301 to 404.
  const Case cases[] = {{296, {400, 1}}, {297, {400, 4}}, {2, {8}}};
  for (const auto& c : cases) {
    config::Network n;
    n.SASLUser = "u";
    n.SASLPass = std::string(c.passLen, 'p');
    ConnHarness h(n);
    h.connect();
    h.server.send(":s CAP * LS :sasl");
    h.server.send(":s CAP * ACK :sasl");
    h.server.waitFor([](const std::string& l) { return l == "AUTHENTICATE PLAIN"; });
    h.server.send("AUTHENTICATE +");
    std::vector<size_t> got;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      auto l = h.server.waitForPrefix("AUTHENTICATE ");
      ASSERT_TRUE(l);
      // 13 is the length of "AUTHENTICATE ", so arg is what follows the command.
      const std::string arg = l->substr(13);
      // "+" is counted as 1, which is also its length. The check below then makes sure that a
      // trailing 1 really is the end marker and not a single base64 character.
      got.push_back(arg == "+" ? 1 : arg.size());
      if (i + 1 == c.pieces.size() && c.pieces.back() == 1) {
        EXPECT_EQ(arg, "+");
      }
    }
    EXPECT_EQ(got, c.pieces) << c.passLen;
  }
}

// The first 433 switches to AltNick. A second collision on me_ makes the client invent a nick from
// "me" plus digits, at most 15 characters long. The connection adopts that nick even before the
// welcome.
TEST(Registration, NickCollisionsBeforeWelcome) {
  ConnHarness h(config::Network{}, [](config::Settings& s) { s.AltNick = "me_"; });
  h.connect();
  h.server.send(":s 433 * me :Nickname is already in use");
  ASSERT_TRUE(h.server.waitFor([](const std::string& l) { return l == "NICK me_"; }));
  h.server.send(":s 433 * me_ :Nickname is already in use");
  auto numbered = h.server.waitForPrefix("NICK me");
  ASSERT_TRUE(numbered);
  // substr(5) drops "NICK ".
  const std::string nick = numbered->substr(5);
  EXPECT_LE(nick.size(), 15u);
  // Searching from index 2 returns npos only when every character after "me" is a digit.
  EXPECT_EQ(nick.find_first_not_of("0123456789", 2), std::string::npos) << nick;
  h.feed({});
  auto texts = h.texts("*");
  // Each report names the taken nick, the server's reason in parentheses and the next nick tried.
  EXPECT_EQ(texts[texts.size() - 2], "Nickname me is unavailable (Nickname is already in use), trying me_");
  EXPECT_EQ(texts.back(), "Nickname me_ is unavailable (Nickname is already in use), trying " + nick);
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.Nick; }), nick);
}

// The two nicks differ only in case, so the alternative is treated as the current nick and
// skipped. The first NICK sent must already be the numbered form: it starts with the nick's first
// 12 characters and is at most 15 long.
TEST(Registration, AltNickEqualToCurrentGoesStraightToNumbers) {
  config::Network n;
  n.Nick = "averyveryverylongnick";
  n.AltNick = "AVERYVERYVERYLONGNICK";
  ConnHarness h(n);
  h.connect();
  h.server.send(":s 433 * averyveryverylongnick :in use");
  auto l = h.server.waitForPrefix("NICK ");
  ASSERT_TRUE(l);
  const std::string nick = l->substr(5);
  EXPECT_EQ(nick.rfind("averyveryver", 0), 0u) << nick;
  EXPECT_LE(nick.size(), 15u);
}

// After the welcome a 433 is only shown as "<nick>: <reason>". The connection keeps its nick and
// sends no NICK for the refused name.
TEST(Registration, CollisionAfterWelcomeIsOnlyReported) {
  ConnHarness h;
  h.registerAs("me");
  h.server.drain(100ms);
  h.feed({":s 433 me other :Nickname is already in use"});
  EXPECT_EQ(h.texts("*").back(), "other: Nickname is already in use");
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.Nick; }), "me");
  for (const auto& l : h.server.received()) EXPECT_NE(l, "NICK other");
}

// The welcome sets the state to Connected, takes the nick from the 001 target and resets attempts
// to 0. It also emits a "conn" event and a "sev" connect event with self true, the nick, the
// network "Test" and an empty target.
TEST(Registration, WelcomeUpdatesStateAndAnnounces) {
  ConnHarness h;
  h.registerAs("Me2");
  h.onNet([](irc::Conn& c) {
    EXPECT_EQ(c.State, ConnState::Connected);
    EXPECT_EQ(c.Nick, "Me2");
    EXPECT_EQ(c.attempts, 0);
    // onNet hands back whatever the callback returns, so a value is returned even though nothing
    // uses it here.
    return 0;
  });
  EXPECT_EQ(h.texts("*").back(), "Welcome to the test network Me2");
  EXPECT_TRUE(h.events->waitFor([](const nlohmann::json& e) {
    return e["t"] == "conn" && e["conn"]["state"] == "connected" && e["conn"]["nick"] == "Me2";
  }));
  auto sev = h.events->waitFor([](const nlohmann::json& e) { return e["t"] == "sev" && e["ev"] == "connect"; });
  ASSERT_TRUE(sev);
  EXPECT_EQ((*sev)["self"], true);
  EXPECT_EQ((*sev)["me"], "Me2");
  EXPECT_EQ((*sev)["network"], "Test");
  EXPECT_EQ((*sev)["target"], "");
}

TEST(Registration, AutoJoinInBatchesWithFocusOnTheFirst) {
  config::Network n;
  std::string list = "#a #b,c";
  // 3 named channels plus #x0 to #x21 make 25. Space and comma both separate, and the bare "c" is
  // given a "#".
  for (int i = 0; i < 22; ++i) list += ",#x" + std::to_string(i);
  n.AutoJoin = list;
  ConnHarness h(n);
  h.registerAs("me");
  // Waiting for the last batch first ensures that all batches have arrived before received() is
  // read.
  ASSERT_TRUE(h.sentLine("JOIN #x17,#x18,#x19,#x20,#x21"));
  std::vector<std::string> joins;
  for (const auto& l : h.server.received())
    if (l.rfind("JOIN ", 0) == 0) joins.push_back(l);
  // Batches of at most 10 channels: 10 + 10 + 5 = 25, in list order.
  EXPECT_EQ(joins, (std::vector<std::string>{"JOIN #a,#b,#c,#x0,#x1,#x2,#x3,#x4,#x5,#x6",
                                             "JOIN #x7,#x8,#x9,#x10,#x11,#x12,#x13,#x14,#x15,#x16",
                                             "JOIN #x17,#x18,#x19,#x20,#x21"}));
  // Only the first autojoin channel is marked to take focus.
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.focusNext; }), std::set<std::string>{"#a"});
}

// Without SASL, NickServ is identified with the configured password, and the autojoin waits at
// least 1200ms after the welcome. After a SASL login no IDENTIFY goes out, but the join is still
// delayed by the same amount.
TEST(Registration, NickServIdentifyUnlessSaslAndJoinsWait) {
  {
    config::Network n;
    n.NickServPass = "np";
    n.AutoJoin = "#a";
    ConnHarness h(n);
    h.registerAs("me");
    // Taken after registerAs returns, that is after the welcome, so a measured gap of at least
    // 1200ms proves the real delay is no shorter.
    const auto welcomed = std::chrono::steady_clock::now();
    EXPECT_TRUE(h.sentLine("PRIVMSG NickServ :IDENTIFY np"));
    // The join waits for the identification.
    EXPECT_TRUE(h.sentLine("JOIN #a", 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - welcomed, 1200ms);
  }
  {
    config::Network n = saslNet();
    n.NickServPass = "np";
    n.AutoJoin = "#a";
    ConnHarness h(n);
    h.connect();
    h.server.send(":s CAP * LS :sasl");
    h.server.send(":s CAP * ACK :sasl");
    // The 903 alone marks the login as done; no AUTHENTICATE exchange is scripted here.
    h.server.send(":s 903 me :SASL authentication successful");
    h.server.send(":s 001 me :Welcome");
    const auto welcomed = std::chrono::steady_clock::now();
    EXPECT_TRUE(h.sentLine("JOIN #a", 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - welcomed, 1200ms);
    // Every line the server received is checked, not only those after the welcome.
    for (const auto& l : h.server.received()) EXPECT_EQ(l.find("IDENTIFY"), std::string::npos) << l;
  }
}

// A channel window that is already open is rejoined in the same JOIN as the autojoin list, ahead
// of it and with its case kept. No channel is marked for focus, not even the autojoin one.
TEST(Registration, OpenChannelsAreRejoinedWithoutFocus) {
  config::Network n;
  n.AutoJoin = "#new";
  ConnHarness h(n);
  h.onNet([](irc::Conn& c) {
    c.getWin("#Old", WinType::Channel, false);
    return 0;
  });
  h.registerAs("me");
  EXPECT_TRUE(h.sentLine("JOIN #Old,#new"));
  EXPECT_TRUE(h.onNet([](irc::Conn& c) { return c.focusNext.empty(); }));
}

}  // namespace
}  // namespace vesk::test
