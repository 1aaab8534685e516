// The real binary: start-up output, the token, the stream, exit and instance slots.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "support/app_harness.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_http.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Running {
  int port = 0;
  std::string token;
};

// Reads the address line; it must arrive at once even though stdout is a pipe.
Running readAddress(ChildProcess& p) {
  auto line = p.readLine(10s);
  EXPECT_TRUE(line) << p.stderrText();
  if (!line) return {};
  const std::string prefix = "Vesk running at http://127.0.0.1:";
  EXPECT_EQ(line->rfind(prefix, 0), 0u) << *line;
  Running r;
  auto rest = line->substr(prefix.size());
  r.port = std::stoi(rest);
  auto t = rest.find("/?t=");
  EXPECT_NE(t, std::string::npos);
  r.token = rest.substr(t + 4);
  EXPECT_EQ(r.token.size(), 32u);
  EXPECT_EQ(r.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  return r;
}

std::string firstEvent(const Running& r) {
  StreamReader s(r.port, r.token);
  s.waitForText("\n\n");
  return s.raw();
}

// A raw loopback connection to the process, for reading an answer at our own pace.
int connectTo(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(Process, ServesPingStreamAndExits) {
  TempDir dir;
  const auto data = dir.path() / "data";
  ChildProcess p({VESK_BINARY, "--no-window", "--data", data.string()});
  Running r = readAddress(p);
  ASSERT_GT(r.port, 0);

  auto ping = httpGet(r.port, "/api/ping?t=" + r.token);
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->body, "Vesk");
  auto wrong = httpGet(r.port, "/api/ping?t=0123");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);
  EXPECT_EQ(wrong->body, "forbidden\n");
  auto wrongHost = httpGet(r.port, "/api/ping?t=" + r.token, {{"Host", "example.com"}});
  ASSERT_TRUE(wrongHost);
  EXPECT_EQ(wrongHost->status, 403);

  const std::string ev = firstEvent(r);
  ASSERT_EQ(ev.rfind("data: ", 0), 0u) << ev;
  auto snap = nlohmann::json::parse(ev.substr(6));
  EXPECT_EQ(snap["t"], "snapshot");
  EXPECT_EQ(snap["version"], "1.8.1");
  EXPECT_EQ(snap["dataDir"], data.string());
  EXPECT_TRUE(fs::exists(data / "config.json"));

  auto exit = httpPost(r.port, "/api/exit", "{}", "application/json", {{"X-Token", r.token}});
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->body, "{\"ok\":true}\n");
  EXPECT_EQ(p.wait(10s), 0);
  EXPECT_TRUE(fs::exists(data / "window.lock"));
}

// The answer to "exit" is written whole before the process ends, even to a client that reads
// the body a while after the headers; an open event stream is ended, not cut.
TEST(Process, ExitAnswerReachesASlowReader) {
  TempDir dir;
  ChildProcess p({VESK_BINARY, "--no-window", "--data", (dir.path() / "data").string()});
  Running r = readAddress(p);
  ASSERT_GT(r.port, 0);
  StreamReader stream(r.port, r.token);
  ASSERT_TRUE(stream.waitForText("snapshot"));

  const int fd = connectTo(r.port);
  ASSERT_GE(fd, 0);
  const std::string req = "POST /api/exit HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(r.port) +
                          "\r\nX-Token: " + r.token + "\r\nContent-Length: 2\r\n\r\n{}";
  ASSERT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  std::string got;
  char buf[256];
  // The headers first, one byte at a time, then a pause before the body.
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, 1, 0);
    if (n <= 0) break;
    got.append(buf, 1);
  }
  std::this_thread::sleep_for(500ms);
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fd);
  EXPECT_EQ(got.rfind("HTTP/1.1 200", 0), 0u) << got;
  EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), "{\"ok\":true}\n") << got;
  EXPECT_EQ(p.wait(10s), 0);
  EXPECT_TRUE(stream.ended(2s));
}

TEST(Process, SecondInstanceTakesSlotTwo) {
  TempDir dir;
  ChildProcess first({VESK_BINARY, "-no-window", "-data=" + dir.path().string()});
  Running a = readAddress(first);
  ChildProcess second({VESK_BINARY, "-no-window", "-data=" + dir.path().string()});
  Running b = readAddress(second);
  EXPECT_NE(a.port, b.port);
  EXPECT_TRUE(fs::exists(dir.path() / "window2.lock"));
  EXPECT_FALSE(fs::exists(dir.path() / "window3.lock"));
}

TEST(Process, ExitStatusesOfTheCommandLine) {
  TempDir dir;
  const auto data = dir.path() / "never";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{VESK_BINARY, "--native-window", "x", "--wv-profile", "y", "-data", data.string()}, 3},
      {{VESK_BINARY, "-h"}, 0},
      {{VESK_BINARY, "--bogus", "-data", data.string()}, 2},
      {{VESK_BINARY, "--native-window", "x", "--wv-profile"}, 2},
      {{VESK_BINARY, "-data"}, 2},
  };
  for (const auto& c : cases) {
    ChildProcess p(c.args);
    EXPECT_EQ(p.wait(10s), c.status) << testing::PrintToString(c.args);
  }
  EXPECT_FALSE(fs::exists(data));  // the early exit creates nothing
}

}  // namespace
}  // namespace vesk::test
