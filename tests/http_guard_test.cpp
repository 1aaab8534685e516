/*
 * Tests the page-side HTTP server's front checks with real requests, each test starting its own
 * AppHarness. A request passes the Host check only if it names the harness's host or localhost,
 * each with the listening port. Ping needs the app token in the query. The JSON endpoints need the
 * token in an X-Token header and a POST. Static files always come back with no-cache, with their
 * content type on success and 404 for a missing file or a path climbing out of the page directory.
 */
#include <gtest/gtest.h>

#include "support/app_harness.h"
#include "support/test_http.h"

namespace vesk::test {
namespace {

TEST(HttpGuard, HostHeaderMustNameUs) {
  AppHarness h;
  // Ping carries the token as the t query parameter, so every Host case below fails or passes on
  // the Host header alone.
  const std::string ping = "/api/ping?t=" + h.app().token;
  struct Case {
    std::string host;
    int status;
  };
  // A foreign name on the right port, the right address on port+1 and the bare address with no
  // port are all refused, so name and port are checked together.
  const Case cases[] = {
      {h.host(), 200},
      {"localhost:" + std::to_string(h.port()), 200},
      {"evil.example:" + std::to_string(h.port()), 403},
      {"127.0.0.1:" + std::to_string(h.port() + 1), 403},
      {"127.0.0.1", 403},
  };
  for (const auto& c : cases) {
    auto r = httpGet(h.port(), ping, {{"Host", c.host}});
    ASSERT_TRUE(r) << c.host;
    EXPECT_EQ(r->status, c.status) << c.host;
    // A refusal has the fixed body "forbidden\n" and a success the body "Vesk", which makes a
    // passed guard distinguishable from a 403 page.
    EXPECT_EQ(r->body, c.status == 200 ? "Vesk" : "forbidden\n") << c.host;
  }
  // The guard comes before everything, the page files included.
  auto r = httpGet(h.port(), "/", {{"Host", "evil.example"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
}

TEST(HttpGuard, PingNeedsTheToken) {
  AppHarness h;
  // Ping also answers a POST with an empty body when the token in the query is right.
  auto good = httpPost(h.port(), "/api/ping?t=" + h.app().token, "", "text/plain");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->body, "Vesk");
  auto bad = httpGet(h.port(), "/api/ping?t=nope");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 403);
  EXPECT_EQ(bad->body, "forbidden\n");
}

TEST(HttpGuard, JsonEndpointsNeedTokenAndPost) {
  AppHarness h;
  auto noToken = httpPost(h.port(), "/api/active", "{}", "application/json");
  ASSERT_TRUE(noToken);
  EXPECT_EQ(noToken->status, 403);
  EXPECT_EQ(noToken->body, "forbidden\n");
  // A token of 32 'a' characters is refused, so the header's value is compared, not merely
  // required.
  auto wrongToken = httpPost(h.port(), "/api/active", "{}", "application/json", {{"X-Token", std::string(32, 'a')}});
  ASSERT_TRUE(wrongToken);
  EXPECT_EQ(wrongToken->status, 403);
  // The right token over GET is still 403, so method and token are both required before a JSON
  // route runs.
  auto get = httpGet(h.port(), "/api/active", {{"X-Token", h.app().token}});
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 403);
  EXPECT_EQ(get->body, "forbidden\n");
  // The harness's post helper sends the JSON fields for the active route; the answer is JSON with
  // a trailing newline.
  auto ok = h.post("active", {{"cid", "c1"}, {"key", "*"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->header("Content-Type"), "application/json");
  EXPECT_EQ(ok->body, "{\"ok\":true}\n");
}

TEST(HttpGuard, StaticFiles) {
  AppHarness h;
  auto index = httpGet(h.port(), "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->header("Cache-Control"), "no-cache");
  EXPECT_EQ(index->header("Referrer-Policy"), "no-referrer");
  EXPECT_NE(index->header("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(index->body.find("<title>Vesk</title>"), std::string::npos);
  struct Case {
    const char* path;
    int status;
    const char* type;
  };
  // "/../CMakeLists.txt" gets 404 like a missing file, so a path cannot reach outside the served
  // files.
  const Case cases[] = {
      {"/app.js", 200, "text/javascript"},
      {"/events.js", 200, "text/javascript"},  // the modules app.js imports
      {"/style.css", 200, "text/css"},
      {"/icon.svg", 200, "image/svg+xml"},
      {"/missing.js", 404, ""},
      {"/../CMakeLists.txt", 404, ""},
  };
  for (const auto& c : cases) {
    auto r = httpGet(h.port(), c.path);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
    // Cache-Control is checked on the 404 answers too, not only on served files.
    EXPECT_EQ(r->header("Cache-Control"), "no-cache") << c.path;
    // The type is checked only for 200, since the failing cases carry "" and find("") would match
    // any header.
    if (c.status == 200) {
      EXPECT_NE(r->header("Content-Type").find(c.type), std::string::npos) << c.path;
    }
  }
}

}  // namespace
}  // namespace vesk::test
