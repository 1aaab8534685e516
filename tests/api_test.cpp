// The JSON endpoints over real loopback HTTP.
#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include <fstream>

#include "config/kv_store.h"
#include "config/sts_policies.h"
#include "dcc/dcc.h"
#include "desktop/desktop.h"
#include "irc/conn.h"
#include "support/app_harness.h"
#include "support/on_net.h"
#include "support/event_capture.h"
#include "support/test_http.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

// Each of the five bodies must be read as an empty object. The 4 MiB one (4u << 20 = 4,194,304
// letters) names a host that would be dialled if the body were parsed. So the "no host" answer,
// and the empty connection list after the loop, show that it was dropped whole rather than half
// read.
TEST(Api, OversizedOrMalformedBodiesCountAsEmpty) {
  AppHarness h;
  const Headers token{{"X-Token", h.app().token}};
  // "connect" with an empty object answers that no host was given: the body was ignored.
  const std::string big = R"({"net":{"host":"127.0.0.1","x":")" + std::string(4u << 20, 'a') + R"("}})";
  struct Case {
    std::string body;
  };
  const Case cases[] = {{big}, {"not json"}, {"[1,2]"}, {""}, {"\"text\""}};
  for (const auto& c : cases) {
    auto r = httpPost(h.port(), "/api/connect", c.body, "application/json", token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Only the first 20 bytes of the body go into a failure message, so the 4 MiB case cannot
    // flood the test output.
    EXPECT_EQ(r->body, "{\"error\":\"No server host given\"}\n") << c.body.substr(0, 20);
  }
  EXPECT_TRUE(h.app().connList().empty());
}

TEST(Api, UnknownEndpointAndWrongMethod) {
  AppHarness h;
  // Every path that is not an endpoint goes to the page files, token or not, any method.
  for (const char* path : {"/api/nosuch", "/api/active/", "/api/", "/api/ping/", "/apix"}) {
    for (const char* method : {"GET", "POST"}) {
      TestRequest req;
      req.method = method;
      req.target = path;
      req.headers = {{"X-Token", h.app().token}};
      // h.request sends the request as built, so the method and target reach the server exactly as
      // set, with the token in a header.
      auto r = h.request(req);
      ASSERT_TRUE(r) << path;
      // Each of the five paths gets the same plain-text 404 with the no-cache header, for GET and
      // POST alike, whether or not it starts with "/api/".
      EXPECT_EQ(r->status, 404) << method << " " << path;
      EXPECT_EQ(r->body, "404 page not found\n") << path;
      EXPECT_EQ(r->header("Cache-Control"), "no-cache") << path;
    }
  }
  // A real endpoint, with a valid token and a JSON body, is refused with 403 under PUT. The answer
  // comes from the method alone, unlike the 404 of unknown paths.
  TestRequest put;
  put.method = "PUT";
  put.target = "/api/config";
  put.headers = {{"X-Token", h.app().token}};
  put.body = "{}";
  auto r = h.request(put);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
}

TEST(Api, ConfigRoundTripAndEvent) {
  AppHarness h;
  EventCapture ev(h.app().hub);
  nlohmann::json cfg = h.postJson("config", {});  // no "config" field: just the current record
  ASSERT_TRUE(cfg.contains("settings"));
  // The fresh store holds six networks.
  EXPECT_EQ(cfg["networks"].size(), 6u);
  // The barrier lets any event already on its way arrive. None did, so reading the record
  // broadcasts nothing.
  ASSERT_TRUE(ev.barrier());
  EXPECT_TRUE(ev.all().empty());

  cfg["settings"]["nick"] = "Changed";
  cfg.erase("networks");  // a missing list is stored empty
  auto answer = h.postJson("config", {{"config", cfg}});
  EXPECT_EQ(answer["settings"]["nick"], "Changed");
  EXPECT_EQ(answer["networks"], nlohmann::json::array());
  // Saving broadcasts a "config" event whose record equals the answer. Both the store in memory
  // and config.json on disk carry the new nick.
  auto e = ev.waitForType("config");
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["config"], answer);
  EXPECT_EQ(h.store().settings()->Nick, "Changed");
  // Written to disk at once.
  std::ifstream f(h.dataDir() / "config.json");
  auto disk = nlohmann::json::parse(f);
  EXPECT_EQ(disk["settings"]["nick"], "Changed");

  // A record of the wrong shape changes nothing and answers the stored record.
  auto refused = h.postJson("config", {{"config", {{"settings", {{"nick", 5}}}}}});
  // A number where the nick string belongs refuses the whole record, so the nick saved above is
  // still answered.
  EXPECT_EQ(refused["settings"]["nick"], "Changed");
}

TEST(Api, ConfigRefusesPortsThatCouldNeverBeDialled) {
  AppHarness h;
  const auto stored = h.postJson("config", {});
  // -1 and 65536 lie just outside 1 to 65535, and 2147483647 is the largest 32-bit int. Each is
  // refused with the range in the error.
  for (const int port : {-1, 65536, 2147483647}) {
    SCOPED_TRACE(port);
    auto cfg = stored;
    cfg["networks"][0]["port"] = port;
    auto answer = h.postJson("config", {{"config", cfg}});
    ASSERT_TRUE(answer.contains("error")) << answer.dump();
    EXPECT_NE(answer["error"].get<std::string>().find("use a number from 1 to 65535"), std::string::npos);
  }
  // After three refusals the file on disk still holds the networks read at the start.
  std::ifstream f(h.dataDir() / "config.json");
  EXPECT_EQ(nlohmann::json::parse(f)["networks"], stored["networks"]);
  auto cfg = stored;
  // 65535, the top of the range, is accepted and stored as given.
  cfg["networks"][0]["port"] = 65535;
  EXPECT_EQ(h.postJson("config", {{"config", cfg}})["networks"][0]["port"], 65535);
}

TEST(Api, ConfigKeepsTheServersPoliciesAndRefusesAKeyWithoutCertificate) {
  AppHarness h;
  auto stored = h.postJson("config", {});
  // The policy is keyed by stsKey of the first network's host, the form the policy map is keyed
  // by.
  const std::string host = config::stsKey(stored["networks"][0]["host"]);
  h.store().updateConfig([&](config::Config& c) {
    c.StsPolicies[host] = {6697, 4102444800};
    c.StsPolicies["elsewhere.example"] = {6697, 4102444800};  // reached by /server: no network
  });
  // The page's copy may be stale or edited: the policies stay the servers'.
  auto cfg = stored;
  // The page sends an empty policy map, yet the answer keeps both policies set through the store:
  // the policies in the page's record are not taken.
  cfg["stsPolicies"] = nlohmann::json::object();
  // A certificate file alone is accepted.
  cfg["networks"][0]["certFile"] = "/certs/me.pem";
  auto answer = h.postJson("config", {{"config", cfg}});
  EXPECT_EQ(answer["stsPolicies"].size(), 2u) << answer["stsPolicies"].dump();
  EXPECT_EQ(answer["networks"][0]["certFile"], "/certs/me.pem");

  cfg["networks"][0]["certFile"] = "";
  // A key file with no certificate file refuses the whole record, and the store keeps the
  // certificate saved before.
  cfg["networks"][0]["keyFile"] = "/certs/me.key";
  auto refused = h.postJson("config", {{"config", cfg}});
  ASSERT_TRUE(refused.contains("error")) << refused.dump();
  EXPECT_NE(refused["error"].get<std::string>().find("needs its certificate file"), std::string::npos);
  EXPECT_EQ(h.store().snapshot()->Networks[0].CertFile, "/certs/me.pem");

  // Deleting the network forgets its host's policy; the other stays.
  cfg["networks"][0]["keyFile"] = "";
  cfg["networks"].erase(0);
  answer = h.postJson("config", {{"config", cfg}});
  // After network 0 is erased, only elsewhere.example is left, the policy that belongs to no
  // network.
  EXPECT_EQ(answer["stsPolicies"], (nlohmann::json{{"elsewhere.example", {{"port", 6697}, {"expires", 4102444800}}}}));
}

TEST(Api, ConfigRefreshesTheNetworkOfLiveConnections) {
  AppHarness h;
  // This connection goes to the saved network on port 1, so it only fails. The capture starts
  // after it, so only the events of the config change are seen.
  auto r = h.postJson("connect", {{"netId", "fernwick"}, {"net", {{"host", "127.0.0.1"}, {"port", 1}}}});
  ASSERT_TRUE(r.contains("cid"));
  EventCapture ev(h.app().hub);
  auto cfg = h.postJson("config", {});
  for (auto& n : cfg["networks"])
    if (n["id"] == "fernwick") n["name"] = "Renamed";
  h.postJson("config", {{"config", cfg}});
  // Renaming the network in the record renames the live connection's window and its "conn" record.
  // The window event does not take focus.
  auto win = ev.waitFor([](const nlohmann::json& e) { return e["t"] == "win" && e["win"]["name"] == "Renamed"; });
  ASSERT_TRUE(win);
  EXPECT_EQ((*win)["focus"], false);
  EXPECT_TRUE(ev.waitFor([](const nlohmann::json& e) { return e["t"] == "conn" && e["conn"]["name"] == "Renamed"; }));
  EXPECT_TRUE(ev.waitForType("config"));
}

TEST(Api, ConnectBuildsTheRecord) {
  struct Case {
    nlohmann::json body;
    std::string name, host;
    int port;
    std::string autoJoin;
  };
  const Case cases[] = {
      // Only a host: port 6667, named after the host.
      {{{"net", {{"host", "127.0.0.1"}}}}, "127.0.0.1", "127.0.0.1", 6667, ""},
      // A saved network with a port overlay keeps every other saved field.
      {{{"netId", "fernwick"}, {"net", {{"port", 1}}}}, "Fernwick", "irc.fernwick.net", 1, "#india"},
      // A field of the wrong type is ignored, the rest applies.
      {{{"net", {{"host", "127.0.0.1"}, {"port", "x"}, {"name", "N"}}}}, "N", "127.0.0.1", 6667, ""},
  };
  // Each case gets its own harness, so the first connection id is c1 every time.
  for (const auto& c : cases) {
    AppHarness h;
    // With reconnecting off, a connection stays down once disconnected.
    h.store().updateSettings([](config::Settings& s) { s.AutoReconnect = false; });
    auto r = h.postJson("connect", c.body);
    ASSERT_EQ(r["cid"], "c1") << c.body;
    auto conn = h.app().conn("c1");
    ASSERT_TRUE(conn);
    conn->Disconnect("");
    // Net is read through onNet, on the network thread, where the connection's fields are handled.
    const auto net = onNet(h.app().io, [&] { return conn->Net; });
    EXPECT_EQ(net.Name, c.name);
    EXPECT_EQ(net.Host, c.host);
    EXPECT_EQ(net.Port, c.port);
    EXPECT_EQ(net.AutoJoin, c.autoJoin);
  }
}

TEST(Api, ConnectWithoutHostCreatesNothing) {
  AppHarness h;
  // An unknown netId and no "net" object leave no host. Nothing is dialled, and the error is the
  // same as for an empty body.
  EXPECT_EQ(h.postJson("connect", {{"netId", "nosuch"}}), (nlohmann::json{{"error", "No server host given"}}));
  EXPECT_TRUE(h.app().connList().empty());
}

TEST(Api, ConnectRefusesPortsOutsideTheRange) {
  AppHarness h;
  // -5, 65536 and 100000 are each refused with the port echoed in the message, and none creates a
  // connection.
  for (int port : {-5, 65536, 100000}) {
    auto r = h.postJson("connect", {{"net", {{"host", "127.0.0.1"}, {"port", port}}}});
    EXPECT_EQ(r["error"], fmt::format("Invalid port {}: use a number from 1 to 65535", port)) << port;
  }
  EXPECT_TRUE(h.app().connList().empty());
}

TEST(Api, KeyValueStore) {
  AppHarness h;
  // Before any write the store answers an empty object.
  EXPECT_EQ(h.postJson("kvget", {}), (nlohmann::json{{"data", nlohmann::json::object()}}));
  const nlohmann::json data = {{"greeting", "hi"}, {"n", 3}};
  // kvset answers ok, and kvget gives the data back unchanged.
  EXPECT_EQ(h.postJson("kvset", {{"data", data}}), (nlohmann::json{{"ok", true}}));
  EXPECT_EQ(h.postJson("kvget", {})["data"], data);
  h.postJson("kvset", {});  // absent data writes null
  EXPECT_EQ(h.postJson("kvget", {}), (nlohmann::json{{"data", nullptr}}));
}

TEST(Api, DesktopEndpoints) {
  AppHarness h;
  desktop::setRecordOnly(true);  // record what would be opened, start nothing
  // The record is kept from before the calls, so flashes and opened addresses are compared as what
  // this test added.
  auto before = desktop::windowRecord();
  EXPECT_EQ(h.postJson("title", {{"title", "Vesk - #t"}}), (nlohmann::json{{"ok", true}}));
  h.postJson("flash", {});
  auto after = desktop::windowRecord();
  EXPECT_EQ(after.title, "Vesk - #t");
  EXPECT_EQ(after.flashes, before.flashes + 1);
  // Only web addresses are opened; others are silently refused.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "HTTP://x", "", " https://x",
                          "http://example.org/a", "https://example.org/b"})
    EXPECT_EQ(h.postJson("openurl", {{"url", url}}), (nlohmann::json{{"ok", true}})) << url;
  // openlogs answers the logs folder under the data folder, and that folder exists afterwards.
  auto logs = h.postJson("openlogs", {});
  EXPECT_EQ(logs["path"], (h.dataDir() / "logs").string());
  EXPECT_TRUE(std::filesystem::is_directory(h.dataDir() / "logs"));
  const auto opened = desktop::windowRecord().opened;
  const std::vector<std::string> fresh(opened.begin() + static_cast<std::ptrdiff_t>(before.opened.size()),
                                       opened.end());
  EXPECT_EQ(fresh, (std::vector<std::string>{"http://example.org/a", "https://example.org/b",
                                             (h.dataDir() / "logs").string()}));
}

TEST(Api, DefaultPopupsAndUnknownIds) {
  AppHarness h;
  auto p = h.postJson("defaultpopups", {});
  // rfind at position 0 is a prefix test: the status menu starts with the reconnect and disconnect
  // entries.
  EXPECT_EQ(p["status"].get<std::string>().rfind("Reconnect:/reconnect\nDisconnect:/disconnect", 0), 0u);
  for (const char* k : {"nicklist", "channel", "query", "status"}) EXPECT_TRUE(p[k].is_string()) << k;
  // Each of these endpoints still answers ok, not an error, when given an unknown connection, id
  // and key.
  for (const char* name : {"disconnect", "reconnect", "removeconn", "input", "active", "typing", "closewin",
                           "dccaccept", "dccdecline", "dcccancel", "dccopen"})
    EXPECT_EQ(h.postJson(name, {{"cid", "c99"}, {"id", "nope"}, {"key", "#x"}}), (nlohmann::json{{"ok", true}})) << name;
}

TEST(Api, MultipartEndpointsKeepTheirGuards) {
  AppHarness h;
  const int port = h.port();
  const Headers token{{"X-Token", h.app().token}};
  // Without a token the upload answers 403 with a JSON error. With a token, a body that is not a
  // multipart form gets 400 and "bad upload".
  auto upload = httpPost(port, "/api/upload", "x", "text/plain");
  ASSERT_TRUE(upload);
  EXPECT_EQ(upload->status, 403);
  EXPECT_EQ(upload->body, "{\"error\":\"forbidden\"}\n");
  auto uploadWithToken = httpPost(port, "/api/upload", "x", "text/plain", token);
  ASSERT_TRUE(uploadWithToken);
  EXPECT_EQ(uploadWithToken->status, 400);
  EXPECT_EQ(uploadWithToken->body, "{\"error\":\"bad upload\"}\n");
  // The DCC send endpoint has the same token guard, but a non-form body gets a plain-text "bad
  // request".
  auto dccNoToken = httpPost(port, "/api/dccsend", "x", "text/plain");
  ASSERT_TRUE(dccNoToken);
  EXPECT_EQ(dccNoToken->status, 403);
  auto notForm = httpPost(port, "/api/dccsend", "x", "text/plain", token);
  ASSERT_TRUE(notForm);
  EXPECT_EQ(notForm->status, 400);
  EXPECT_EQ(notForm->body, "bad request\n");
  // A well-formed form with a blank nick gets the JSON error with ok false, not a 400.
  auto [type, body] = formBody({{"cid", "c9", ""}, {"nick", "  ", ""}});
  auto missing = httpPost(port, "/api/dccsend", body, type, token);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->body, "{\"error\":\"Missing nick or file\",\"ok\":false}\n");
  // A form cut off before its closing delimiter is not a form.
  auto cut = httpPost(port, "/api/dccsend", body.substr(0, body.size() - 10), type, token);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 400);
}

TEST(Api, DccSendStreamsTheFileThroughAndReadsTheFields) {
  AppHarness h;
  h.store().updateSettings([](config::Settings& s) {
    s.AutoReconnect = false;
    s.DccIP = "127.0.0.1";  // never ask the outside world from a test
    s.DccPorts = "0";
  });
  // A connection to port 1, where nothing answers; the forms name it by this cid.
  const std::string cid = h.postJson("connect", {{"net", {{"host", "127.0.0.1"}, {"port", 1}}}})["cid"];
  const Headers token{{"X-Token", h.app().token}};
  // A file far larger than any header or JSON limit, with the fields after it; a repeated field
  // counts with its last value, and only its first 200 bytes.
  const std::string file(9u << 20, 'f');
  struct Case {
    std::vector<FormPart> parts;
    std::string error;
  };
  // The first case is accepted, with the last nick, " bob ", trimmed to bob. The second has 300
  // extra bytes on its cid, so its first 200 bytes name no connection. The third has no file, and
  // in the fourth the last nick is blank.
  const Case cases[] = {
      {{{"file", file, "a.bin"}, {"nick", "x", ""}, {"nick", " bob ", ""}, {"cid", cid, ""}},
       ""},
      {{{"file", file, "a.bin"}, {"nick", "bob", ""}, {"cid", cid + std::string(300, 'x'), ""}}, "Missing nick or file"},
      {{{"nick", "bob", ""}, {"cid", cid, ""}}, "Missing nick or file"},
      {{{"nick", "bob", ""}, {"file", "x", "a.bin"}, {"nick", " ", ""}, {"cid", cid, ""}}, "Missing nick or file"},
  };
  for (const auto& c : cases) {
    auto [type, body] = formBody(c.parts);
    auto r = httpPost(h.port(), "/api/dccsend", body, type, token);
    ASSERT_TRUE(r);
    // Refusals also answer 200; only the JSON says whether the send went ahead.
    EXPECT_EQ(r->status, 200);
    const nlohmann::json want = c.error.empty() ? nlohmann::json{{"ok", true}}
                                                : nlohmann::json{{"ok", false}, {"error", c.error}};
    EXPECT_EQ(nlohmann::json::parse(r->body), want);
  }
  // The accepted one is offered from its copy under dcc-out, to the trimmed nick.
  nlohmann::json rec;
  // The send record appears later, so the list is polled up to 250 times, 20 ms apart, about five
  // seconds in all.
  for (int i = 0; i < 250 && rec.is_null(); ++i) {
    for (const auto& d : h.app().dcc.dccList())
      if (d["kind"] == "send") rec = d;
    if (rec.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(rec.is_null());
  EXPECT_EQ(rec["nick"], "bob");
  EXPECT_EQ(rec["file"], "a.bin");
  EXPECT_EQ(rec["size"], file.size());
  const std::filesystem::path copy = rec["path"].get<std::string>();
  // The copy lies under dcc-out in a folder whose name is 12 characters long. It holds the full
  // upload of 9u << 20 = 9,437,184 bytes.
  EXPECT_EQ(copy.parent_path().parent_path(), h.dataDir() / "dcc-out");
  EXPECT_EQ(copy.parent_path().filename().string().size(), 12u);
  EXPECT_EQ(std::filesystem::file_size(copy), file.size());
}

TEST(Api, DccOpenAndFolder) {
  AppHarness h;
  desktop::setRecordOnly(true);
  h.store().updateSettings([&](config::Settings& s) { s.DccDir = (h.dataDir() / "dl").string(); });
  // The folder endpoint answers the configured DCC folder, and that folder exists afterwards.
  const auto folder = h.postJson("dccfolder", nlohmann::json::object());
  EXPECT_EQ(folder["path"], (h.dataDir() / "dl").string());
  EXPECT_TRUE(std::filesystem::is_directory(h.dataDir() / "dl"));
  // Registers a finished transfer record through dccNew and returns the id it was given.
  auto make = [&](const std::string& kind, const std::string& file) {
    auto d = std::make_shared<dcc::DCC>();
    d->Kind = kind;
    d->CID = "c1";
    d->Nick = "bob";
    d->File = file;
    d->Path = (h.dataDir() / "dl" / file).string();
    d->State = "done";
    return h.app().dcc.dccNew(d)->ID;
  };
  const auto get = make("get", "a.txt"), send = make("send", "b.txt"), prog = make("get", "c.exe");
  struct Case {
    std::string id;
    bool folder;
    std::string opened;
  };
  const Case cases[] = {
      {get, false, (h.dataDir() / "dl" / "a.txt").string()},
      {get, true, (h.dataDir() / "dl").string()},
      {send, false, (h.dataDir() / "dl").string()},
      // A received program is never started from the page: its folder opens.
      {prog, false, (h.dataDir() / "dl").string()},
  };
  for (const auto& c : cases) {
    h.postJson("dccopen", {{"id", c.id}, {"folder", c.folder}});
    // The last entry recorded is what this request opened. Only the received a.txt without the
    // folder flag opens the file itself; every other case opens the folder.
    EXPECT_EQ(desktop::windowRecord().opened.back(), c.opened) << c.id;
  }
}

}  // namespace
}  // namespace vesk::test
