/*
 * Checks the first-start record from defaultConfig and the upgrades applied to popup menus saved
 * by older layouts. defaultConfig is compared field by field with literal tables, so a change to
 * any default has to be mirrored here. migratePopups and addDccSubmenus edit a Popups value in
 * place and are fed hand-built before and after pairs. dropRetiredScripts filters a script list by
 * a digest of each script's code, and trimSpace is checked on ASCII and Unicode white space.
 */
#include "config/defaults.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "config/migrate.h"
#include "fixtures/config/temp_dir.h"

namespace vesk::config {
namespace {

using config_fixtures::isDefaultNick;

// Splits on '\n' only and keeps empty pieces, so "a\n" gives {"a", ""} and "" gives {""}; the
// popup tests rely on a trailing break adding one piece.
std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t nl = s.find('\n', pos);
    // When no break is left, npos as the length takes the rest of the string; otherwise nl - pos
    // is this line's length without the break.
    out.push_back(s.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    if (nl == std::string::npos) return out;
    pos = nl + 1;
  }
}

TEST(DefaultConfig, SixNetworksInOrder) {
  struct Want {
    const char* id;
    const char* name;
    const char* host;
    int port;
    bool tls;
    const char* autoJoin;
  };
  const Want want[] = {
      {"fernwick", "Fernwick", "irc.fernwick.net", 6667, false, "#india"},
      {"dalnet", "DALnet", "irc.dal.net", 6667, false, "#Fernwick,#Indians"},
      {"libera", "Libera.Chat", "irc.libera.chat", 6697, true, ""},
      {"undernet", "Undernet", "irc.undernet.org", 6667, false, ""},
      {"efnet", "EFnet", "irc.efnet.org", 6667, false, ""},
      {"rizon", "Rizon", "irc.rizon.net", 6697, true, ""},
  };
  const Config c = defaultConfig();
  ASSERT_EQ(c.Networks.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(want[i].id);
    Network expected;
    expected.ID = want[i].id;
    expected.Name = want[i].name;
    expected.Host = want[i].host;
    expected.Port = want[i].port;
    expected.TLS = want[i].tls;
    expected.AutoJoin = want[i].autoJoin;
    // Comparing whole records means each field not set in `expected` must equal a
    // default-constructed Network's.
    EXPECT_EQ(c.Networks[i], expected);  // every other field empty or false
  }
}

TEST(DefaultConfig, SettingsOfAFirstStart) {
  const Settings s = defaultConfig().settings;
  // The nick is drawn at random, so only its form can be checked, through the fixture's
  // isDefaultNick.
  EXPECT_TRUE(isDefaultNick(s.Nick)) << s.Nick;
  // The alternative nick is derived from the drawn one, so the two always change together.
  EXPECT_EQ(s.AltNick, s.Nick + "_");
  EXPECT_EQ(s.QuitMsg, "Vesk - Fernwick Internet Relay Chat");
  EXPECT_EQ(s.AwayMsg, "I'm away right now");
  EXPECT_EQ(s.FontSize, 14);
  EXPECT_EQ(s.SoundVolume, 70);
  EXPECT_EQ(s.HlColor, "#e8336b");
  EXPECT_FALSE(s.ShowTopic);
  EXPECT_TRUE(s.TreeRight);
  EXPECT_TRUE(s.Ignores.empty());
  EXPECT_EQ(s.Aliases,
            "hi = /me says hi to $1-\nwb = /msg $chan Welcome back $1!\n"
            "slap = /me slaps $1 around a bit with a large trout");
  EXPECT_EQ(s.Popups, defaultPopups());
  EXPECT_EQ(s.PopupsVersion, 3);
  EXPECT_EQ(s.UploadURL, "https://files.fernwick.net/Vesk-files/upload.php");
  // Only the key's length, 18 characters, is fixed; its content is not asserted.
  EXPECT_EQ(s.UploadKey.size(), 18u);
}

TEST(DefaultConfig, NickIsDrawnAnewEachCall) {
  std::set<std::string> nicks;
  // Only two different nicks among 200 draws are required, so the test does not depend on how many
  // names the generator can produce.
  for (int i = 0; i < 200; ++i) {
    const std::string nick = defaultConfig().settings.Nick;
    ASSERT_TRUE(isDefaultNick(nick)) << nick;
    nicks.insert(nick);
  }
  EXPECT_GT(nicks.size(), 1u);
}

TEST(DefaultPopups, LineCountsAndNoFinalBreak) {
  const Popups p = defaultPopups();
  const std::pair<const std::string*, std::size_t> menus[] = {
      {&p.Nicklist, 22}, {&p.Channel, 23}, {&p.Query, 16}, {&p.Status, 11}};
  for (const auto& [text, lines] : menus) {
    EXPECT_EQ(splitLines(*text).size(), lines) << *text;
    // A final '\n' would make splitLines report one more line, so this and the counts above agree.
    EXPECT_NE(text->back(), '\n');
  }
  // The prompt lines keep their double quotes.
  EXPECT_EQ(splitLines(p.Status)[3], R"(Join a channel...:/join $?="Channel to join")");
  EXPECT_EQ(splitLines(p.Channel)[14],
            R"(Invite someone...:/invite $?="Nickname to invite to $chan" $chan)");
}

struct MigrateCase {
  const char* name;
  Popups stored;
  Popups want;
};

TEST(MigratePopups, UnchangedMenusBecomeDefaultCustomOnesKeepTheirLines) {
  const Popups d = defaultPopups();
  const Popups v1 = version1Popups();
  // A menu that is empty after trimming, or equal to its version-1 text once trimmed, becomes
  // today's default. Any other menu becomes the default, then "\n-\n", then its own lines in
  // order, minus every line whose trimmed text is one of the two upload items.
  const MigrateCase cases[] = {
      {"empty menus", Popups{}, d},
      {"white space only", Popups{" ", "\n\t", "\r\n", "  \n  "}, d},
      {"version-1 texts with surrounding white space",
       Popups{"\n  " + v1.Nicklist + "  \n", "\t" + v1.Channel, v1.Query + "\r\n\n",
              "\u00a0 " + v1.Status + " \u3000"},
       d},
      {"today's defaults stay as they are", d, d},
      {"customised channel menu loses its upload line",
       Popups{"", "Greet:/say hello $chan\nShare a file...:/upload", "", ""},
       Popups{d.Nicklist, d.Channel + "\n-\nGreet:/say hello $chan", d.Query, d.Status}},
      {"kept lines stay unchanged and in order; both upload lines go, however indented",
       Popups{"B:/b\n  Share a file...:/upload \n  .Sub:/sub\nA:/a", "",
              "  Send a file...:/upload\nX:/x", ""},
       Popups{d.Nicklist + "\n-\nB:/b\n  .Sub:/sub\nA:/a", d.Channel, d.Query + "\n-\nX:/x",
              d.Status}},
      {"no surviving line leaves the separator at the end",
       Popups{"", "", "Send a file...:/upload\nShare a file...:/upload", ""},
       Popups{d.Nicklist, d.Channel, d.Query + "\n-\n", d.Status}},
      {"one line changed in a version-1 menu counts as customised",
       Popups{"", "", "Send a file...:/upload\nAdd to friends:/notify $1 now", ""},
       Popups{d.Nicklist, d.Channel, d.Query + "\n-\nAdd to friends:/notify $1 now", d.Status}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The cases are const, so each one is copied before the in-place migration.
    Popups p = tc.stored;
    migratePopups(p);
    EXPECT_EQ(p, tc.want);
  }
}

struct DccCase {
  const char* name;
  std::string nicklist, query;
  std::string wantNicklist, wantQuery;
};

TEST(AddDccSubmenus, InsertedAfterWhoisUnlessDccIsThere) {
  const std::string dcc =
      "Whois:/whois $1\nDCC\n.Send a file...:/dcc send $1\n.Direct chat:/dcc chat $1";
  // The DCC entry goes after the first line reading exactly the Whois item. A menu with "/dcc" on
  // any line, even a "." sub-line, is left alone, and so is a menu with no Whois line, including
  // an empty one.
  const DccCase cases[] = {
      {"whois first", "Whois:/whois $1\nIgnore:/ignore $1", "Whois:/whois $1",
       dcc + "\nIgnore:/ignore $1", dcc},
      {"whois in the middle, only the first one", "Q:/query $1\nWhois:/whois $1\nWhois:/whois $1",
       "", "Q:/query $1\n" + dcc + "\nWhois:/whois $1", ""},
      {"already has a dcc command", "Whois:/whois $1\nChat:/dcc chat $1",
       "Whois:/whois $1\n.x:/dcc send $1", "Whois:/whois $1\nChat:/dcc chat $1",
       "Whois:/whois $1\n.x:/dcc send $1"},
      {"no whois line", "Ignore:/ignore $1", "Close:/close", "Ignore:/ignore $1", "Close:/close"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Channel and status also hold a Whois line but are expected unchanged, so only the nicklist
    // and query menus are touched.
    Popups p{tc.nicklist, "Whois:/whois $1", tc.query, "Whois:/whois $1"};
    addDccSubmenus(p);
    EXPECT_EQ(p, (Popups{tc.wantNicklist, "Whois:/whois $1", tc.wantQuery, "Whois:/whois $1"}));
  }
}

TEST(RetiredScripts, DroppedByDigestOfTheirCode) {
  // These pin sha256Hex to lowercase hex text; the retired list below holds exactly these two
  // digests.
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const std::array<std::string_view, 2> retired = {
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",  // "abc"
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",  // ""
  };
  std::vector<Script> scripts = {{"one", "vesk", true, "abc"},
                                 {"two", "js", true, "abc "},
                                 {"three", "vesk", false, ""},
                                 {"four", "js", true, "x"}};
  // "one" matches and goes. "two" has a trailing space, so its digest differs and it stays, which
  // shows the code is hashed as is, untrimmed. "three" goes although disabled, so the flag and
  // language play no part. The survivors keep their order.
  dropRetiredScripts(scripts, retired);
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].Name, "two");
  EXPECT_EQ(scripts[1].Name, "four");
}

TEST(TrimSpace, AsciiAndUnicodeSpaces) {
  const std::pair<const char*, const char*> cases[] = {{"  a b \t\r\n", "a b"},
                                                       {"\u00a0x\u2003", "x"},
                                                       {"\u3000\u205f", ""},
                                                       {"\xe2\x80", "\xe2\x80"},
                                                       {"é", "é"}};
  // ASCII spaces, tabs and line breaks and several Unicode spaces are trimmed from both ends. The
  // raw-byte case comes back byte for byte, and so does "é", a multi-byte letter that is not a
  // space.
  for (const auto& [in, want] : cases) EXPECT_EQ(trimSpace(in), want) << in;
}

}  // namespace
}  // namespace vesk::config
