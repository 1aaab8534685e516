// Limits, deadlines and the connection cap of the page-side server, over real sockets.
#include <gtest/gtest.h>

#include "support/app_harness.h"
#include "support/raw_socket.h"
#include "support/test_http.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST(HttpLimits, OversizedHeadersAreRefused) {
  AppHarness h;
  const std::string host = "Host: " + h.host() + "\r\n";
  std::string manyLines;
  for (int i = 0; i < 100; ++i) manyLines += "X-Line-" + std::to_string(i) + ": " + std::string(700, 'v') + "\r\n";
  struct Case {
    std::string request;
    std::string status;
  };
  const Case cases[] = {
      {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 414 URI Too Long"},
      {"GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(9000, 'b') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET / HTTP/1.1\r\n" + host + manyLines + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
      {"GET / HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    RawSocket s(h.port());
    s.send(c.request);
    EXPECT_EQ(statusLine(s.readAll(2s)), c.status) << c.request.substr(0, 40);
  }
}

TEST(HttpLimits, AnswersWithoutWaitingForABodyThatIsNotThere) {
  AppHarness h;
  const auto start = std::chrono::steady_clock::now();
  RawSocket s(h.port());
  // No Content-Length: a request without a body, answered at once.
  s.send("POST /api/ping?t=" + h.app().token + " HTTP/1.1\r\nHost: " + h.host() + "\r\n\r\n");
  std::string got;
  while (got.find("Vesk") == std::string::npos && std::chrono::steady_clock::now() - start < 2s) got += s.readAll(50ms);
  EXPECT_NE(got.find("Vesk"), std::string::npos) << got;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(HttpLimits, HostGuardRunsBeforeAnyBodyIsRead) {
  AppHarness h;
  for (const std::string& host : std::vector<std::string>{"evil.example:" + std::to_string(h.port()), h.host()}) {
    RawSocket s(h.port());
    // A gigabyte is announced and none is sent: the refusal (or the too-large answer) comes anyway.
    s.send("POST /api/active HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 1073741824\r\n\r\n");
    const std::string got = s.readAll(2s);
    EXPECT_EQ(statusLine(got), "HTTP/1.1 403 Forbidden") << host;
    EXPECT_NE(got.find("Connection: close"), std::string::npos) << got;
  }
}

// A body is read only for a route whose token is right: the others are answered at once and
// closed, so a client trickling a body cannot hold a connection without the token.
TEST(HttpLimits, ABodyIsNotReadWhenTheRouteOrTokenIsWrong) {
  AppHarness h;
  struct Case {
    std::string target;
    std::string status;
  };
  const Case cases[] = {
      {"/", "HTTP/1.1 200 OK"},
      {"/nothing-here", "HTTP/1.1 404 Not Found"},
      {"/api/active", "HTTP/1.1 403 Forbidden"},
      {"/api/config?t=" + h.app().token, "HTTP/1.1 403 Forbidden"},  // the POST token goes in a header
  };
  for (const auto& c : cases) {
    RawSocket s(h.port());
    s.send("POST " + c.target + " HTTP/1.1\r\nHost: " + h.host() + "\r\nContent-Length: 1000000\r\n\r\nx");
    const std::string got = s.readAll(5s);
    EXPECT_EQ(statusLine(got), c.status) << c.target;
    EXPECT_NE(got.find("Connection: close"), std::string::npos) << c.target;
  }
}

// Reads a kept-alive connection's answer until `want` arrives or 5 s pass.
std::string readUntil(RawSocket& s, const std::string& want) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) got += s.readAll(50ms);
  return got;
}

TEST(HttpLimits, AtTheCapConnectionsThatShowedTheTokenStay) {
  app::ServerOptions opts;
  opts.maxConnections = 8;
  AppHarness h(opts);
  StreamReader page(h.port(), h.app().token);
  ASSERT_TRUE(page.waitForText("snapshot"));
  const std::string ping = "GET /api/ping?t=" + h.app().token + " HTTP/1.1\r\nHost: " + h.host() + "\r\n\r\n";
  RawSocket kept(h.port());
  kept.send(ping);
  ASSERT_NE(readUntil(kept, "Vesk").find("Vesk"), std::string::npos);

  // Far more slow strangers than the cap: they push each other out, never the page.
  std::vector<RawSocket> slow;
  for (int i = 0; i < 30; ++i) {
    slow.emplace_back(h.port());
    slow.back().send("GET / HTTP/1.1\r\n");
  }
  // 30 + 2 at a cap of 8: the 24 oldest strangers go, the last of them once all 30 are in.
  EXPECT_TRUE(slow.front().closedByPeer(5s));
  EXPECT_TRUE(slow[23].closedByPeer(5s));
  EXPECT_FALSE(slow[24].closedByPeer(0ms));
  ASSERT_TRUE(kept.send(ping));
  EXPECT_NE(readUntil(kept, "Vesk").find("Vesk"), std::string::npos);
  EXPECT_FALSE(page.ended(0ms));
  h.app().hub.emit({{"t", "dcclist"}});
  EXPECT_TRUE(page.waitForEvent([](const nlohmann::json& e) { return e["t"] == "dcclist"; }, 2s));
}

TEST(HttpLimits, AtTheCapTheOldestWaitingConnectionGoesFirst) {
  app::ServerOptions opts;
  opts.maxConnections = 8;
  AppHarness h(opts);
  std::vector<RawSocket> slow;
  for (int i = 0; i < 20; ++i) {
    slow.emplace_back(h.port());
    slow.back().send("GET / HTTP/1.1\r\n");
    std::this_thread::sleep_for(5ms);
  }
  const auto start = std::chrono::steady_clock::now();
  auto ping = httpGet(h.port(), "/api/ping?t=" + h.app().token);
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->body, "Vesk");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(slow.front().closedByPeer(1s));
  EXPECT_FALSE(slow.back().closedByPeer(200ms));
}

TEST(HttpLimits, SlowClientIsDroppedQuietStreamIsNot) {
  app::ServerOptions opts;
  opts.headerTimeout = 300ms;
  opts.ioTimeout = 300ms;
  opts.pingInterval = 60s;
  AppHarness h(opts);
  StreamReader page(h.port(), h.app().token);
  ASSERT_TRUE(page.waitForText("snapshot"));
  RawSocket slow(h.port());
  slow.send("GET / HTTP/1.1\r\n");
  bool dropped = false;
  for (int i = 0; i < 20 && !dropped; ++i) {
    dropped = !slow.send("X-Drip: 1\r\n") || slow.closedByPeer(100ms);
  }
  EXPECT_TRUE(dropped);
  // Quiet for more than every deadline, the page still gets what happens next.
  std::this_thread::sleep_for(700ms);
  EXPECT_FALSE(page.ended(0ms));
  h.app().hub.emit({{"t", "dcclist"}});
  EXPECT_TRUE(page.waitForEvent([](const nlohmann::json& e) { return e["t"] == "dcclist"; }, 1s));
}

TEST(HttpLimits, StopEndsStreamsAndClosesWaitingConnections) {
  auto h = std::make_unique<AppHarness>();
  StreamReader page(h->port(), h->app().token);
  ASSERT_TRUE(page.waitForText("snapshot"));
  RawSocket idle(h->port());
  const auto start = std::chrono::steady_clock::now();
  h.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_TRUE(page.ended(1s));
  EXPECT_TRUE(idle.closedByPeer(1s));
}

}  // namespace
}  // namespace vesk::test
