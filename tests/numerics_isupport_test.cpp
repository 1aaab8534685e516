// ISUPPORT (005) over the real socket: what each token changes, and what it leaves alone.
#include <gtest/gtest.h>

#include "support/conn_harness.h"

namespace vesk::test {
namespace {


// Snapshot of every Conn field that the 005 tokens in these tests can change. The defaulted ==
// lets one comparison check that untouched fields stayed as they were.
struct ServerParams {
  std::string prefixModes, prefixChars, chanTypes;
  std::array<std::string, 4> chanModes;
  bool monitor = false;
  std::string netName;
  std::vector<std::string> tagDeny;
  bool operator==(const ServerParams&) const = default;
};

// Lets gtest print both sides of a failed comparison. Each tagDeny entry is bracketed so that
// empty entries, or entries with spaces, stay visible.
std::ostream& operator<<(std::ostream& os, const ServerParams& p) {
  os << "modes=" << p.prefixModes << " chars=" << p.prefixChars << " types=" << p.chanTypes
     << " chanmodes=" << p.chanModes[0] << "," << p.chanModes[1] << "," << p.chanModes[2] << ","
     << p.chanModes[3] << " monitor=" << p.monitor << " net=" << p.netName << " deny=";
  for (const auto& t : p.tagDeny) os << "[" << t << "]";
  return os;
}

// Copies the fields inside onNet and hands the copy back, so the test compares values, not
// references into the connection.
ServerParams paramsOf(ConnHarness& h) {
  return h.onNet([](irc::Conn& c) {
    return ServerParams{c.prefixModes, c.prefixChars, c.chanTypes, c.chanModes,
                        c.monitor,     c.netName,     c.tagDeny};
  });
}

// The expected state is the state after registration, with only the named change applied. Any
// other field that moves fails the comparison.
TEST(Isupport, TokensChangeOnlyWhatTheyName) {
  struct Case {
    std::string tokens;  // between the own nick and the closing text
    std::function<void(ServerParams&)> change;  // applied to the state before the line
  };
  const auto none = [](ServerParams&) {};
  // Malformed PREFIX values (empty, bare, unparenthesised or unclosed) leave both prefix fields as
  // they were. CHANMODES with three groups sets only those three; a fifth group is dropped.
  // MONITOR sets the flag with or without a value. Negated and unlisted tokens change none of
  // these fields. Long CHANMODES and NETWORK values are cut to 256 bytes. The oversized PREFIX is
  // rejected whole rather than cut.
  const Case cases[] = {
      {"PREFIX=(ov)@+", [](ServerParams& p) { p.prefixModes = "ov"; p.prefixChars = "@+"; }},
      {"PREFIX=()", [](ServerParams& p) { p.prefixModes = ""; p.prefixChars = ""; }},
      {"PREFIX=", none},
      {"PREFIX", none},
      {"PREFIX=ov@+", none},
      {"PREFIX=(ov@+", none},
      {"CHANMODES=b,k,l", [](ServerParams& p) { p.chanModes[0] = "b"; p.chanModes[1] = "k"; p.chanModes[2] = "l"; }},
      {"CHANMODES=eIb,k,fl,imnt,XYZ", [](ServerParams& p) { p.chanModes = {"eIb", "k", "fl", "imnt"}; }},
      {"CHANTYPES=#", [](ServerParams& p) { p.chanTypes = "#"; }},
      {"CHANTYPES=", [](ServerParams& p) { p.chanTypes = ""; }},
      {"MONITOR=100", [](ServerParams& p) { p.monitor = true; }},
      {"MONITOR", [](ServerParams& p) { p.monitor = true; }},
      {"NETWORK=ExampleNet", [](ServerParams& p) { p.netName = "ExampleNet"; }},
      {"CLIENTTAGDENY=*,-typing", [](ServerParams& p) { p.tagDeny = {"*", "-typing"}; }},
      {"-PREFIX -CHANTYPES -MONITOR EXCEPTS=e SAFELIST", none},
      // A hostile length is cut: every later MODE line is matched against these lists.
      {"CHANMODES=" + std::string(100000, 'b') + ",k,l,imnt",
       [](ServerParams& p) { p.chanModes[0] = std::string(256, 'b'); }},
      {"PREFIX=(" + std::string(100000, 'o') + ")@", none},
      {"NETWORK=" + std::string(5000, 'n'), [](ServerParams& p) { p.netName = std::string(256, 'n'); }},
      {"NETWORK=a=b CHANTYPES=#+ PREFIX=(qov)~@+",
       [](ServerParams& p) {
         // Several tokens in one line are each applied. The NETWORK value keeps everything after
         // the first "=", so "a=b" survives intact.
         p.netName = "a=b";
         p.chanTypes = "#+";
         p.prefixModes = "qov";
         p.prefixChars = "~@+";
       }},
  };
  // A fresh harness per case keeps one case's change from becoming the next case's starting state.
  for (const auto& c : cases) {
    ConnHarness h;
    h.registerAs("me");
    ServerParams want = paramsOf(h);
    c.change(want);
    // The " :" trailing text follows the tokens in every case, and it must not itself be read as
    // tokens.
    h.feed({":irc.test 005 me " + c.tokens + " :are supported by this server"});
    EXPECT_EQ(paramsOf(h), want) << c.tokens;
  }
}

// Tokens are read only from the middle parameters. A token inside the trailing text is ignored, as
// is a lone last parameter such as "CHANTYPES=!". A 005 with no parameters at all changes nothing.
TEST(Isupport, ClosingTextIsNotAToken) {
  ConnHarness h;
  h.registerAs("me");
  const ServerParams before = paramsOf(h);
  h.feed({":irc.test 005 me :CHANTYPES=# PREFIX=(o)@", ":irc.test 005 me CHANTYPES=!", ":irc.test 005"});
  EXPECT_EQ(paramsOf(h), before);
}

// A 005 line first sends a "conn" event with the updated prefix characters and channel types. Only
// then does it add a raw line to status, with the parameters after the own nick joined by spaces.
TEST(Isupport, AnnouncesConnectionThenShowsRawLine) {
  ConnHarness h;
  h.registerAs("me");
  h.events->clear();
  h.feed({":irc.test 005 me PREFIX=(ov)@+ CHANTYPES=# :are supported by this server"});
  // The wait matches on the new prefix "@+", so only the announcement caused by this line is
  // accepted.
  auto conn = h.events->waitFor([](const nlohmann::json& e) {
    return e["t"] == "conn" && e["conn"]["prefix"] == "@+";
  });
  ASSERT_TRUE(conn);
  EXPECT_EQ((*conn)["conn"]["chantypes"], "#");
  // The line comes after the announcement.
  auto line = h.events->waitForType("line");
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["key"], "*");
  EXPECT_EQ(h.kindTexts("*").back(),
            (KindText{"raw", "PREFIX=(ov)@+ CHANTYPES=# are supported by this server"}));
}

// After CHANTYPES=#, "&x" is no longer a channel name. Its mode (324) and topic (332) replies go
// to the active window as "mode" and "topic" lines, and no window is created for it.
TEST(Isupport, ChanTypesDecideWhatIsAChannelReply) {
  ConnHarness h;
  h.registerAs("me");
  h.onNet([](irc::Conn& c) {
    c.getWin("#a", WinType::Channel, false).Joined = true;
    c.active = "#a";
    return 0;
  });
  h.feed({":irc.test 005 me CHANTYPES=# :are supported by this server"});
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.chanTypes; }), "#");
  // "&x" is no window of ours: its replies land in the active window.
  h.feed({":irc.test 324 me &x +nt", ":irc.test 332 me &x :hello"});
  EXPECT_EQ(h.kindTexts("#a"), (std::vector<KindText>{{"mode", "&x modes: +nt"}, {"topic", "&x topic: hello"}}));
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.findWin("&x") == nullptr; }), true);
}

// After PREFIX=(ov)@+, only "@" and "+" are stripped from NAMES entries. "~" and "%" stay as part
// of the nick.
TEST(Isupport, NewPrefixesGovernNames) {
  ConnHarness h;
  h.registerAs("me");
  h.onNet([](irc::Conn& c) {
    c.getWin("#a", WinType::Channel, false).Joined = true;
    return 0;
  });
  h.feed({":irc.test 005 me PREFIX=(ov)@+ :are supported by this server",
          ":irc.test 353 me = #a :+@alice ~bob %carol", ":irc.test 366 me #a :End of /NAMES list."});
  // Each entry is [nick, prefixes, third field]. As the expected JSON shows, the entries come in
  // byte order of the nick: "%carol", "alice", "~bob".
  auto users = h.onNet([](irc::Conn& c) { return events::userList(*c.findWin("#a")); });
  // "~" and "%" are no longer prefixes; "@" ranks before "+" whatever order they came in.
  EXPECT_EQ(users, nlohmann::json::parse(R"([["%carol","",""],["alice","@+",""],["~bob","",""]])"));
}

}  // namespace
}  // namespace vesk::test
