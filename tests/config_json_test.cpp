/*
 * Checks the JSON mapping of the config record: key names and order on output, lossless round
 * trips, strict conversion of a posted record, the field-by-field overlay of a network, and the
 * display-name fallback. Key order is asserted through ordered_json, which keeps insertion order;
 * nlohmann::json sorts its keys. configFromPosted yields an empty optional on any type mismatch,
 * while overlayNetwork skips a mismatched field and applies the rest, and the tests pin both
 * behaviours.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/defaults.h"
#include "config/store.h"

namespace vesk::config {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// items() on an ordered_json yields keys in insertion order, so the vector shows the order in
// which the record was written.
std::vector<std::string> keysOf(const ordered_json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

// The page and the file both depend on these exact keys in this order.
TEST(ConfigJson, WritesEveryKeyInFileOrder) {
  const Config c = defaultConfig();
  // The assignment goes through the library's to_json for Config.
  const ordered_json j = c;
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"settings", "networks", "stsPolicies"}));
  EXPECT_EQ(keysOf(j["settings"]), (std::vector<std::string>{"nick",
                                                             "altNick",
                                                             "username",
                                                             "realname",
                                                             "quitMsg",
                                                             "partMsg",
                                                             "awayMsg",
                                                             "theme",
                                                             "fontFamily",
                                                             "fontSize",
                                                             "timestamps",
                                                             "showJoinPart",
                                                             "nickColors",
                                                             "showTree",
                                                             "showNicklist",
                                                             "showSwitchbar",
                                                             "notify",
                                                             "sounds",
                                                             "highlights",
                                                             "logging",
                                                             "autoReconnect",
                                                             "ignores",
                                                             "treeRight",
                                                             "nickAvatars",
                                                             "friendsCollapsed",
                                                             "newServerWindow",
                                                             "edgeWindow",
                                                             "showTopic",
                                                             "dccDir",
                                                             "dccPorts",
                                                             "dccIP",
                                                             "dccPassive",
                                                             "dccAutoFriends",
                                                             "ctcpFinger",
                                                             "ctcpUserinfo",
                                                             "sound",
                                                             "soundVolume",
                                                             "hlNicks",
                                                             "sendTyping",
                                                             "showTyping",
                                                             "hlColor",
                                                             "treeWidth",
                                                             "nickWidth",
                                                             "showImages",
                                                             "aliases",
                                                             "notifyList",
                                                             "scripts",
                                                             "popups",
                                                             "popupsVersion",
                                                             "uploadUrl",
                                                             "uploadKey"}));
  EXPECT_EQ(keysOf(j["settings"]["popups"]),
            (std::vector<std::string>{"nicklist", "channel", "query", "status"}));
  EXPECT_EQ(
      keysOf(j["networks"][0]),
      (std::vector<std::string>{"id", "name", "host", "port", "tls", "insecure", "password", "nick",
                                "altNick", "username", "realname", "saslUser", "saslPass",
                                "nickservPass", "autoJoin", "perform", "autoConnect", "certFile",
                                "keyFile"}));

  // A default Settings has no scripts, so one is added to expose a script's keys.
  Settings withScript;
  withScript.Scripts.push_back({"s", "js", true, "x"});
  EXPECT_EQ(keysOf(ordered_json(withScript)["scripts"][0]),
            (std::vector<std::string>{"name", "lang", "enabled", "code"}));
  // Empty values are written too: every key is always present.
  EXPECT_EQ(ordered_json(Settings{})["partMsg"], "");
  EXPECT_EQ(ordered_json(Settings{})["ignores"], json::array());
}

// Starts from the defaults and gives each field a value different from its default, so a field
// left out of either conversion direction shows up as an inequality in the round trip.
Config everyFieldSet() {
  Config c = defaultConfig();
  Settings& s = c.settings;
  s.PartMsg = "bye ☕";
  s.Highlights = "vesk urgent";
  s.Ignores = {"*!*@bad.example", "troll*"};
  s.DccDir = "/tmp/in";
  s.DccPorts = "5000-5010";
  s.DccIP = "192.0.2.1";
  s.DccPassive = s.DccAutoFriends = s.EdgeWindow = s.ShowTopic = s.FriendsClosed = s.NewServerWin =
      true;
  s.Timestamps = false;
  s.CtcpFinger = "finger";
  s.CtcpUserinfo = "info";
  s.HlNicks = "ann bob";
  s.TreeWidth = 210;
  // A negative width checks that signed integers survive the trip.
  s.NickWidth = -1;
  s.NotifyList = {"ann"};
  s.Scripts = {{"greeter", "vesk", true, "on *:TEXT:hi:#:{ /say hi }"},
               {"js one", "js", false, "\"quoted\"\n"}};
  // Index 2 exists because the defaults hold six networks.
  c.Networks[2].Password = "pw";
  c.Networks[2].SASLUser = "me";
  c.Networks[2].SASLPass = "secret";
  c.Networks[2].NickServPass = "ns";
  c.Networks[2].Perform = "/mode $me +x";
  c.Networks[2].Insecure = c.Networks[2].AutoConnect = true;
  // The backslashes must be escaped in the dump and restored on parse.
  c.Networks[2].CertFile = "C:\\certs\\me.pem";
  c.Networks[2].KeyFile = "/home/me/.irc/me.key";
  // An expiry past 2038 needs more than 32 bits.
  c.StsPolicies["irc.example.org"] = {6697, 4102444800};
  return c;
}

TEST(ConfigJson, RoundTripsThroughBothJsonKinds) {
  const Config c = everyFieldSet();
  // The first line converts through the ordered kind directly; the second goes through the plain
  // kind and its text, covering both the writer and the parser.
  EXPECT_EQ(ordered_json(c).get<Config>(), c);
  EXPECT_EQ(json::parse(json(c).dump()).get<Config>(), c);
}

struct PostedCase {
  const char* name;
  const char* body;
  bool converts;
  // Run only on converted records; left empty for the cases that must fail.
  std::function<void(const Config&)> check;
};

TEST(ConfigFromPosted, StartsEmptyAndRejectsWrongTypes) {
  // Absent keys leave fields value-initialised rather than defaulted, so strings are empty, flags
  // false and numbers 0. Null lists give empty lists, unknown keys are ignored, and any value of
  // the wrong type fails the whole conversion.
  const PostedCase cases[] = {
      {"missing networks and keys stay empty", R"({"settings":{"nick":"ann","fontSize":12}})", true,
       [](const Config& c) {
         EXPECT_TRUE(c.Networks.empty());
         EXPECT_EQ(c.settings.Nick, "ann");
         EXPECT_EQ(c.settings.FontSize, 12);
         EXPECT_EQ(c.settings.Theme, "");
         // Timestamps is set to false in everyFieldSet to differ from its default, yet here it is
         // false, so no defaults are applied on this path.
         EXPECT_FALSE(c.settings.Timestamps);
         EXPECT_EQ(c.settings.PopupsVersion, 0);
         EXPECT_EQ(c.settings.Popups, Popups{});
       }},
      {"null lists are empty",
       R"({"settings":{"ignores":null,"notifyList":null,"scripts":null},"networks":null})", true,
       [](const Config& c) {
         EXPECT_TRUE(c.settings.Ignores.empty());
         EXPECT_TRUE(c.settings.NotifyList.empty());
         EXPECT_TRUE(c.settings.Scripts.empty());
         EXPECT_TRUE(c.Networks.empty());
       }},
      {"networks are read in order",
       R"({"networks":[{"id":"a","host":"h1","port":6697,"tls":true},{"id":"b","name":"B"}]})",
       true,
       [](const Config& c) {
         ASSERT_EQ(c.Networks.size(), 2u);
         EXPECT_EQ(c.Networks[0].Host, "h1");
         EXPECT_EQ(c.Networks[0].Port, 6697);
         EXPECT_TRUE(c.Networks[0].TLS);
         EXPECT_EQ(c.Networks[1].Name, "B");
         // A network without a port gets 0, not a default port.
         EXPECT_EQ(c.Networks[1].Port, 0);
       }},
      {"unknown keys are ignored", R"({"settings":{"nick":"x","colour":"red"},"extra":[1]})", true,
       [](const Config& c) { EXPECT_EQ(c.settings.Nick, "x"); }},
      {"string for an integer", R"({"settings":{"fontSize":"14"}})", false, {}},
      {"number for a string", R"({"settings":{"nick":7}})", false, {}},
      {"number for a bool", R"({"settings":{"logging":1}})", false, {}},
      {"bool for an integer", R"({"settings":{"soundVolume":true}})", false, {}},
      {"fraction for an integer", R"({"networks":[{"port":6667.5}]})", false, {}},
      {"integer out of range", R"({"networks":[{"port":4294967296}]})", false, {}},
      {"object for a list", R"({"networks":{}})", false, {}},
      {"number in a string list", R"({"settings":{"ignores":["a",2]}})", false, {}},
      {"wrong type inside a script", R"({"settings":{"scripts":[{"enabled":"yes"}]}})", false, {}},
      {"wrong type inside the menus", R"({"settings":{"popups":{"query":["a"]}}})", false, {}},
      {"settings not an object", R"({"settings":"x"})", false, {}},
      {"number for a certificate file", R"({"networks":[{"certFile":1}]})", false, {}},
      {"list for a key file", R"({"networks":[{"keyFile":["k"]}]})", false, {}},
      {"policies as a list", R"({"stsPolicies":[{"port":6697}]})", false, {}},
      {"a policy's expiry as text", R"({"stsPolicies":{"h":{"port":6697,"expires":"soon"}}})", false, {}},
      {"a policy's expiry as a fraction", R"({"stsPolicies":{"h":{"port":6697,"expires":1.5}}})", false, {}},
      {"policies by host",
       R"({"stsPolicies":{"irc.example.org":{"port":6697,"expires":4102444800},"b":null}})", true,
       [](const Config& c) {
         ASSERT_EQ(c.StsPolicies.size(), 2u);
         EXPECT_EQ(c.StsPolicies.at("irc.example.org"), (StsPolicy{6697, 4102444800}));
         EXPECT_EQ(c.StsPolicies.at("b"), StsPolicy{});
       }},
      {"record is an array", R"([])", false, {}},
      {"record is null", R"(null)", false, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Every body here is valid JSON, so failures come from configFromPosted alone and not from
    // parse throwing.
    const auto got = configFromPosted(json::parse(tc.body));
    // ASSERT stops the case before check could run on an empty optional.
    ASSERT_EQ(got.has_value(), tc.converts);
    if (got && tc.check) tc.check(*got);
  }
}

struct OverlayCase {
  const char* name;
  Network start;
  const char* net;
  std::function<void(Network&)> expect;  // applied to `start` to get the wanted record
};

TEST(OverlayNetwork, ReplacesPresentKeysFieldByField) {
  Network saved;
  saved.ID = "libera";
  saved.Name = "Libera.Chat";
  saved.Host = "irc.libera.chat";
  saved.Port = 6697;
  saved.TLS = true;
  saved.Nick = "ann";
  saved.AutoJoin = "#vesk";

  // Keys present with the right type replace their field; a null or wrong-typed key leaves the
  // field as saved; input that is not an object changes nothing.
  const OverlayCase cases[] = {
      {"host only onto an empty record", Network{}, R"({"host":"irc.example.org"})",
       [](Network& n) { n.Host = "irc.example.org"; }},
      {"port only keeps every saved field", saved, R"({"port":7000})",
       [](Network& n) { n.Port = 7000; }},
      {"wrong-typed fields are skipped, the rest apply", saved,
       R"({"host":5,"port":"7000","tls":"no","nick":"bob","insecure":true})",
       [](Network& n) {
         n.Nick = "bob";
         n.Insecure = true;
       }},
      {"null keeps the field", saved, R"({"host":null,"autoJoin":"#other"})",
       [](Network& n) { n.AutoJoin = "#other"; }},
      {"every key", Network{},
       R"({"id":"i","name":"N","host":"h","port":1,"tls":true,"insecure":true,"password":"p","nick":"n",
           "altNick":"a","username":"u","realname":"r","saslUser":"su","saslPass":"sp","nickservPass":"np",
           "autoJoin":"#j","perform":"/x","autoConnect":true,"certFile":"c.pem","keyFile":"c.key"})",
       [](Network& n) {
         // Braced in declaration order, which is also the key order asserted for networks above,
         // so each key lands in its own field.
         n = {"i", "N", "h",  1,    true, true, "p",  "n", "a",
              "u", "r", "su", "sp", "np", "#j", "/x", true, "c.pem", "c.key"};
       }},
      {"a string changes nothing", saved, R"("irc.example.org")", [](Network&) {}},
      {"an array changes nothing", saved, R"([{"host":"x"}])", [](Network&) {}},
      {"null changes nothing", saved, R"(null)", [](Network&) {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Network got = tc.start;
    overlayNetwork(got, json::parse(tc.net));
    Network want = tc.start;
    tc.expect(want);
    // got is overlaid and want is edited by the case's lambda, so equality means exactly the
    // listed fields changed.
    EXPECT_EQ(got, want);
  }
}

TEST(DisplayName, NameElseHost) {
  struct Case {
    const char* name;
    const char* host;
    const char* want;
  } cases[] = {{"Libera.Chat", "irc.libera.chat", "Libera.Chat"},
               {"", "irc.libera.chat", "irc.libera.chat"},
               {"", "", ""}};
  for (const auto& c : cases) {
    Network n;
    n.Name = c.name;
    n.Host = c.host;
    // A non-empty name wins; an empty name falls back to the host, and when both are empty the
    // result is empty too.
    EXPECT_EQ(displayName(n), c.want);
  }
}

}  // namespace
}  // namespace vesk::config
