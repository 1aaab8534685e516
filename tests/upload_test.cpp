// "/api/upload" and "uploadtest" against a scripted sharing server on loopback: the request that
// reaches the server, every answer the page can get, the progress events, a server that stops
// reading, and the bound on what the process holds of a file in passing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/multipart.h"
#include "sharing/pipe.h"
#include "sharing/upload.h"
#include "support/app_harness.h"
#include "support/fake_share_server.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Every failure test checks that this key never appears in the raw answer given to the page.
constexpr const char* kKey = "k3y-Secret-9431";
// The error the page gets for a missing, blank or non-http(s) upload address, as the refusal cases
// show.
const std::string kNoServer = "No file-sharing server set (Options \u203a File sharing)";

void pointAt(AppHarness& h, const std::string& url, const std::string& key = kKey) {
  h.store().updateSettings([&](config::Settings& s) {
    s.UploadURL = url;
    s.UploadKey = key;
  });
}

// One upload request; the defaults send "hello, world" as note.txt.
struct Upload {
  std::vector<FormPart> parts{{"file", "hello, world", "note.txt"}};
  // 12 is the length of "hello, world".
  std::optional<int64_t> size = 12;  // X-File-Size; none leaves it out
  std::string id = "u1";
  std::string token;                 // empty: the harness's own
  std::string method = "POST";
  std::string contentType;           // empty: the form's own

  static Upload file(std::string name, std::string data, std::optional<int64_t> size, std::string id = "u1") {
    Upload u;
    u.parts = {{"file", std::move(data), std::move(name)}};
    u.size = size;
    u.id = std::move(id);
    return u;
  }
  static Upload sized(std::optional<int64_t> size, std::string id) {
    Upload u;
    u.size = size;
    u.id = std::move(id);
    return u;
  }
};

struct Answer {
  int status = 0;
  json body;
  std::string raw, contentType;
};

// An empty contentType sends the form's own multipart type; status 0 means no response, and raw
// keeps the unparsed body for messages and the key check.
Answer upload(AppHarness& h, const Upload& u) {
  auto [type, body] = formBody(u.parts);
  TestRequest r;
  r.method = u.method;
  r.target = "/api/upload";
  r.contentType = u.contentType.empty() ? type : u.contentType;
  r.body = std::move(body);
  r.timeout = 60s;
  r.headers = {{"X-Token", u.token.empty() ? h.app().token : u.token}, {"X-Upload-Id", u.id}};
  if (u.size) r.headers.emplace_back("X-File-Size", std::to_string(*u.size));
  auto res = h.request(r);
  if (!res) return {};
  return {res->status, json::parse(res->body, nullptr, false), res->body, res->header("Content-Type")};
}

// The parts of the form the sharing server received.
struct Part {
  net::PartInfo info;
  std::string data;
};
// Parses the body the fake server got with the app's own multipart reader; each part's header
// starts an entry, and data chunks are appended to the most recent one.
std::vector<Part> partsOf(const ShareRequest& r) {
  std::vector<Part> parts;
  auto boundary = net::formBoundary(r.header("Content-Type"));
  EXPECT_TRUE(boundary) << r.header("Content-Type");
  if (!boundary) return parts;
  net::MultipartReader reader(*boundary);
  reader.onPart = [&](const net::PartInfo& p) { parts.push_back({p, {}}); };
  // Relies on onPart having fired first, so parts.back() is never taken on an empty vector.
  reader.onData = [&](std::string_view d) { parts.back().data.append(d); };
  EXPECT_TRUE(reader.feed(r.body));
  EXPECT_TRUE(reader.done());
  return parts;
}

TEST(Upload, StreamsTheFileToTheServerWithTheKeyAndPassesItsAnswerOn) {
  // The fake server's scripted answer: status, reason text (empty here), body.
  FakeShareServer server({200, "", R"({"ok":true,"url":"https://files.example/a","name":"note.txt","size":12,"expires":99})"});
  AppHarness h;
  // Whitespace around the address in the setting is trimmed, since the request still reaches the
  // server.
  pointAt(h, "  " + server.url() + "\t");
  // Waits for the stream's snapshot first so no upload event is sent before the reader listens.
  StreamReader events(h.port(), h.app().token);
  ASSERT_TRUE(events.waitForText("snapshot"));

  Upload withComment;
  // Only the file part is forwarded, with the directories dropped from its name; the comment part
  // before it is left out.
  withComment.parts = {{"comment", "x", ""}, {"file", "hello, world", "home/me/note.txt"}};
  const Answer a = upload(h, withComment);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.contentType, "application/json");
  EXPECT_EQ(a.body, json::parse(R"({"ok":true,"url":"https://files.example/a","name":"note.txt","size":12,"expires":99})"));

  auto got = server.waitForRequest();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->method, "POST");
  EXPECT_EQ(got->target, "/Vesk-files/upload.php");
  EXPECT_EQ(got->header("X-Vesk-Key"), kKey);
  EXPECT_EQ(got->header("User-Agent"), "Vesk/1.8.1");
  // Chunked transfer: the outgoing length is never announced, whatever X-File-Size said.
  EXPECT_TRUE(got->chunked);  // the length is not announced
  const auto parts = partsOf(*got);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].info.name, "file");
  EXPECT_EQ(parts[0].info.fileName, "note.txt");
  EXPECT_EQ(parts[0].info.contentType, "application/octet-stream");
  EXPECT_EQ(parts[0].data, "hello, world");
  EXPECT_NE(got->body.find("Content-Disposition: form-data; name=\"file\"; filename=\"note.txt\"\r\n"), std::string::npos);

  // id comes from X-Upload-Id; sent counts bytes forwarded and total is the announced X-File-Size.
  EXPECT_TRUE(events.waitForEvent([](const json& e) {
    return e["t"] == "upload" && e["id"] == "u1" && e["sent"] == 12 && e["total"] == 12;
  }));
}

TEST(Upload, QuotesAndLineBreaksLeaveTheFileName) {
  FakeShareServer server;
  AppHarness h;
  pointAt(h, server.url());
  // The name reaches the app as my \"big\" then a line break then file.txt; backslashes, quotes
  // and the line break are dropped, leaving "my bigfile.txt".
  const Answer a = upload(h, Upload::file("my \\\"big\\\"\nfile.txt", "data", 4));
  EXPECT_EQ(a.status, 200) << a.raw;
  auto got = server.waitForRequest();
  ASSERT_TRUE(got);
  EXPECT_NE(got->body.find("; filename=\"my bigfile.txt\"\r\n"), std::string::npos) << got->body;
}

// Refusals that never reach a server.
TEST(Upload, RefusalsBeforeAnyServer) {
  FakeShareServer server;
  AppHarness h;
  struct Case {
    const char* what;
    std::string url;
    Upload u;
    int status;
    std::string error;
  };
  Upload wrongToken;
  // 32 characters long but not the harness's token.
  wrongToken.token = std::string(32, '0');
  Upload get;
  get.method = "GET";
  Upload notForm;
  notForm.contentType = "application/octet-stream";
  Upload noFile;
  noFile.parts = {{"upload", "data", "a.txt"}};
  Upload tooBig;
  // 100 MiB plus one byte.
  tooBig.size = 104857601;
  Upload garbage;
  garbage.parts = {};
  // A boundary that never occurs in the body, so the reader finds no parts.
  garbage.contentType = "multipart/form-data; boundary=zzz";
  const std::vector<Case> cases = {
      {"wrong token", server.url(), wrongToken, 403, "forbidden"},
      {"GET", server.url(), get, 403, "forbidden"},
      {"no address", "", Upload{}, 400, kNoServer},
      {"blank address", "   ", Upload{}, 400, kNoServer},
      {"ftp address", "ftp://files.example/upload.php", Upload{}, 400, kNoServer},
      {"upper-case scheme", "HTTPS://files.example/upload.php", Upload{}, 400, kNoServer},
      {"not a form", server.url(), notForm, 400, "bad upload"},
      {"no part named file", server.url(), noFile, 400, "no file received"},
      {"form without parts", server.url(), garbage, 400, "no file received"},
      {"announced size one byte over", server.url(), tooBig, 413, "File is too big (max 100 MB)"},
  };
  for (const auto& c : cases) {
    pointAt(h, c.url);
    const Answer a = upload(h, c.u);
    EXPECT_EQ(a.status, c.status) << c.what;
    EXPECT_EQ(a.body, json({{"error", c.error}})) << c.what << ": " << a.raw;
  }
  // Waits up to 200 ms for a single request; none arriving shows every refusal came from the app
  // itself.
  EXPECT_FALSE(server.waitForRequest(1, 200ms)) << "nothing reached the server";
}

TEST(Upload, AnnouncedSizeAtTheLimitOrMissingIsAccepted) {
  FakeShareServer server;
  AppHarness h;
  pointAt(h, server.url());
  StreamReader events(h.port(), h.app().token);
  ASSERT_TRUE(events.waitForText("snapshot"));
  // Exactly 100 MiB passes, so the limit is inclusive.
  EXPECT_EQ(upload(h, Upload::sized(104857600, "limit")).status, 200);
  EXPECT_EQ(upload(h, Upload::sized(std::nullopt, "nosize")).status, 200);
  // A negative size is treated like a missing one.
  EXPECT_EQ(upload(h, Upload::sized(-5, "negative")).status, 200);
  // Without a size (or with a negative one), progress counts against 0 and the last event says 0 of 0.
  EXPECT_TRUE(events.waitForEvent([](const json& e) {
    return e["t"] == "upload" && e["id"] == "nosize" && e["sent"] == 12 && e["total"] == 0;
  }));
  EXPECT_TRUE(events.waitForEvent([](const json& e) {
    return e["t"] == "upload" && e["id"] == "nosize" && e["sent"] == 0 && e["total"] == 0;
  }));
  EXPECT_TRUE(events.waitForEvent([](const json& e) {
    return e["t"] == "upload" && e["id"] == "negative" && e["sent"] == 12 && e["total"] == 0;
  }));
}

// Each way the server can answer other than success.
TEST(Upload, ServerAnswersThatAreFailures) {
  struct Case {
    const char* what;
    FakeShareServer::Script script;
    json expected;  // "URL" in an error text stands for the upload address
  };
  // A body that is not a JSON object gets a generic "answered" error; an object is passed on with
  // error added; only a boolean ok true counts as success; the server's own string error is kept,
  // otherwise "Upload failed (status reason)" is used.
  const std::vector<Case> cases = {
      {"404 page", {404, "", "<html>Not Found</html>", "text/html"},
       {{"error", "The file-sharing server answered 404 Not Found - upload.php isn't installed at URL yet"}}},
      {"200 page", {200, "", "<html>hi</html>", "text/html"}, {{"error", "The file-sharing server answered 200 OK"}}},
      {"500 JSON array", {500, "", "[1,2]"}, {{"error", "The file-sharing server answered 500 Internal Server Error"}}},
      {"200 ok false", {200, "", R"({"ok":false,"id":7})"}, {{"ok", false}, {"id", 7}, {"error", "Upload failed (200 OK)"}}},
      {"200 ok is a string", {200, "", R"({"ok":"true","url":"u"})"},
       {{"ok", "true"}, {"url", "u"}, {"error", "Upload failed (200 OK)"}}},
      {"403 own error", {403, "", R"({"ok":false,"error":"Bad key"})"}, {{"ok", false}, {"error", "Bad key"}}},
      {"500 ok true, null error", {500, "Oops", R"({"ok":true,"error":null})"},
       {{"ok", true}, {"error", "Upload failed (500 Oops)"}}},
      {"413 own error", {413, "", R"({"ok":false,"error":"Too big here"})"}, {{"ok", false}, {"error", "Too big here"}}},
  };
  for (const auto& c : cases) {
    FakeShareServer server(c.script);
    AppHarness h;
    pointAt(h, server.url());
    const Answer a = upload(h, Upload());
    json expected = c.expected;
    // Puts the fake server's real address where the text says URL.
    if (expected["error"].is_string()) {
      std::string text = expected["error"];
      if (auto at = text.find("URL"); at != std::string::npos) text.replace(at, 3, server.url());
      expected["error"] = text;
    }
    // Every failure reaches the page as 502, whatever status the sharing server used.
    EXPECT_EQ(a.status, 502) << c.what;
    EXPECT_EQ(a.body, expected) << c.what << ": " << a.raw;
    EXPECT_EQ(a.raw.find(kKey), std::string::npos) << c.what;
  }
}

TEST(Upload, UnreachableServerAnswersCouldNotReach) {
  // Taking the port from a server that has already closed gives an address nothing listens on.
  int closedPort;
  {
    FakeShareServer gone;
    closedPort = gone.port();
  }
  AppHarness h;
  pointAt(h, "http://127.0.0.1:" + std::to_string(closedPort) + "/upload.php");
  const Answer a = upload(h, Upload());
  EXPECT_EQ(a.status, 502);
  ASSERT_TRUE(a.body["error"].is_string()) << a.raw;
  EXPECT_EQ(a.body["error"].get<std::string>().rfind("Could not reach the file-sharing server: ", 0), 0u) << a.raw;
  EXPECT_EQ(a.raw.find(kKey), std::string::npos);
}

// The server takes the header and then stops reading: the upload fails once nothing moves for the
// stall limit, and the page still gets its answer.
TEST(Upload, ServerThatStopsReading) {
  ShareScript stops;
  stops.reading = Reading::HeaderOnly;
  FakeShareServer server(stops);
  app::ServerOptions opts;
  // Keeps the stall short so the test finishes quickly.
  opts.uploadStall = 500ms;
  AppHarness h(opts);
  pointAt(h, server.url());
  // 32 MiB is more than the socket buffers hold, so writing blocks once the server stops reading
  // and the stall limit fires.
  const std::string big(32 << 20, 'z');  // more than the socket buffers hold
  const Answer a = upload(h, Upload::file("big.bin", big, static_cast<int64_t>(big.size())));
  EXPECT_TRUE(server.waitForHeader());
  EXPECT_EQ(a.status, 502) << a.raw;
  EXPECT_EQ(a.body, json({{"error", "Could not reach the file-sharing server: the server stopped reading the request"}}));
}

// 50 MiB through a server that reads slowly: the file arrives whole and the process never held more
// of it than the pipe's bound; progress events come while it runs.
TEST(Upload, LargeFileStreamsThroughABoundedPipe) {
  ShareScript slow;
  slow.reading = Reading::Slowly;
  FakeShareServer server(slow, 0);
  AppHarness h;
  pointAt(h, server.url());
  StreamReader events(h.port(), h.app().token);
  ASSERT_TRUE(events.waitForText("snapshot"));
  std::string big(50 << 20, '\0');
  // Index-dependent bytes, so a lost or reordered chunk would change the received body.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  const Answer a = upload(h, Upload::file("big.bin", big, static_cast<int64_t>(big.size()), "big"));
  EXPECT_EQ(a.status, 200) << a.raw;
  auto got = server.waitForRequest();
  ASSERT_TRUE(got);
  // The form adds its delimiters around the file: the body's size tells that every byte arrived.
  EXPECT_GT(got->bodyBytes, big.size());
  EXPECT_LT(got->bodyBytes, big.size() + 300);
  // The largest amount the pipe ever held during the transfer stays within its fixed bound.
  EXPECT_LE(sharing::peakPipeBytes(), sharing::kPipeBytes);
  EXPECT_TRUE(events.waitForEvent([&](const json& e) {
    // A progress event partway through, proving events arrive while the upload is still running.
    return e["t"] == "upload" && e["id"] == "big" && e["sent"] > 0 && e["sent"] < big.size() && e["total"] == big.size();
  }));
  EXPECT_TRUE(events.waitForEvent([&](const json& e) {
    return e["t"] == "upload" && e["id"] == "big" && e["sent"] == big.size() && e["total"] == big.size();
  }));
}

TEST(UploadTest, ProbeAnswers) {
  struct Case {
    const char* what;
    FakeShareServer::Script script;
    json expected;
  };
  // The probe renames max_bytes, user_bytes and keep_secs to max, user and keep without checking
  // their types, and missing ones become null; a non-JSON answer, or ok not true, gives an error
  // naming the status.
  const std::vector<Case> cases = {
      {"limits", {200, "", R"({"ok":true,"max_bytes":100,"user_bytes":500,"keep_secs":60})"},
       {{"ok", true}, {"max", 100}, {"user", 500}, {"keep", 60}}},
      {"missing limits", {200, "", R"({"ok":true,"max_bytes":"big"})"},
       {{"ok", true}, {"max", "big"}, {"user", nullptr}, {"keep", nullptr}}},
      {"a page", {200, "", "<html></html>", "text/html"},
       {{"ok", false}, {"error", "The address answered 200 OK but isn't the Vesk upload script"}}},
      {"ok false", {404, "", R"({"ok":false})"},
       {{"ok", false}, {"error", "The address answered 404 Not Found but isn't the Vesk upload script"}}},
  };
  for (const auto& c : cases) {
    FakeShareServer server(c.script);
    AppHarness h;
    // The setting points at a dead address, so only the url in the request can reach the server.
    pointAt(h, "http://127.0.0.1:1/nothing-here");
    EXPECT_EQ(h.postJson("uploadtest", {{"url", " " + server.url() + " "}}), c.expected) << c.what;
    auto got = server.waitForRequest();
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->method, "GET");
    EXPECT_EQ(got->header("X-Vesk-Key"), "") << "the probe carries no key";
  }
}

TEST(UploadTest, EmptyUrlProbesTheSettingAndFailuresAreErrors) {
  FakeShareServer server({200, "", R"({"ok":true,"max_bytes":1,"user_bytes":2,"keep_secs":3})"});
  AppHarness h;
  pointAt(h, server.url());
  // An empty url makes the probe use the UploadURL setting.
  EXPECT_EQ(h.postJson("uploadtest", {{"url", ""}}), json({{"ok", true}, {"max", 1}, {"user", 2}, {"keep", 3}}));
  int closedPort;
  {
    FakeShareServer gone;
    closedPort = gone.port();
  }
  // An unreachable address still answers with ok false and some non-empty error text, not a thrown
  // failure.
  const json failed = h.postJson("uploadtest", {{"url", "http://127.0.0.1:" + std::to_string(closedPort) + "/"}});
  EXPECT_EQ(failed["ok"], false);
  EXPECT_TRUE(failed["error"].is_string() && !failed["error"].get<std::string>().empty()) << failed;
}

}  // namespace
}  // namespace vesk::test
