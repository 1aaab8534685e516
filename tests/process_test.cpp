// The real binary: start-up output, the token, the stream, exit and instance slots.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_dir.h"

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
  httplib::Client cli("127.0.0.1", r.port);
  std::string got;
  cli.Get(("/api/events?t=" + r.token).c_str(), [&](const char* data, size_t len) {
    got.append(data, len);
    return got.find("\n\n") == std::string::npos;
  });
  return got;
}

TEST(Process, ServesPingStreamAndExits) {
  TempDir dir;
  const auto data = dir.path() / "data";
  ChildProcess p({VESK_BINARY, "--no-window", "--data", data.string()});
  Running r = readAddress(p);
  ASSERT_GT(r.port, 0);

  httplib::Client cli("127.0.0.1", r.port);
  auto ping = cli.Get(("/api/ping?t=" + r.token).c_str());
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->body, "Vesk");
  auto wrong = cli.Get("/api/ping?t=0123");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);
  EXPECT_EQ(wrong->body, "forbidden\n");
  auto wrongHost = cli.Get(("/api/ping?t=" + r.token).c_str(), {{"Host", "example.com"}});
  ASSERT_TRUE(wrongHost);
  EXPECT_EQ(wrongHost->status, 403);

  const std::string ev = firstEvent(r);
  ASSERT_EQ(ev.rfind("data: ", 0), 0u) << ev;
  auto snap = nlohmann::json::parse(ev.substr(6));
  EXPECT_EQ(snap["t"], "snapshot");
  EXPECT_EQ(snap["version"], "1.8.1");
  EXPECT_EQ(snap["dataDir"], data.string());
  EXPECT_TRUE(fs::exists(data / "config.json"));

  auto exit = cli.Post("/api/exit", {{"X-Token", r.token}}, "{}", "application/json");
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->body, "{\"ok\":true}\n");
  EXPECT_EQ(p.wait(10s), 0);
  EXPECT_TRUE(fs::exists(data / "window.lock"));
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
