// The real process attacked as a hostile page or local program would, without the token or with
// it: endless header lines, gigabyte bodies, slow clients and many streams. Through each attack the
// page's ping and event stream must answer within a second, and the process's peak memory must
// stay under 64 MiB (read from /proc; printed; not enforced under sanitizers, whose shadow memory
// counts too).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "support/app_harness.h"
#include "support/child_process.h"
#include "support/raw_socket.h"
#include "support/temp_dir.h"
#include "support/test_http.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VESK_SANITIZED 1
#endif
#endif
#ifndef VESK_SANITIZED
#define VESK_SANITIZED 0
#endif

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
constexpr long kMaxPeakKiB = 64 * 1024;
// The second is the product's promise, checked in the plain build; sanitized builds run several
// times slower, so they get more room.
constexpr std::chrono::milliseconds kAlive = VESK_SANITIZED ? 5s : 1s;
constexpr uint64_t kGiB = uint64_t{1} << 30;

long peakKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class Attack : public testing::Test {
 protected:
  void SetUp() override {
    child_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{VESK_BINARY, "--no-window", "--data", (dir_.path() / "data").string()});
    auto line = child_->readLine(10s);
    ASSERT_TRUE(line);
    const std::string prefix = "Vesk running at http://127.0.0.1:";
    ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
    port_ = std::stoi(line->substr(prefix.size()));
    token_ = line->substr(line->find("/?t=") + 4);
    host_ = "127.0.0.1:" + std::to_string(port_);
    page_ = std::make_unique<StreamReader>(port_, token_);
    ASSERT_TRUE(page_->waitForText("snapshot", 5s));
  }

  void TearDown() override {
    const long peak = peakKiB(child_->pid());
    std::printf("peak RSS of vesk: %ld KiB (bound %ld KiB%s)\n", peak, kMaxPeakKiB,
                VESK_SANITIZED ? ", not enforced under sanitizers" : "");
    if (!VESK_SANITIZED) {
      EXPECT_LT(peak, kMaxPeakKiB);
    }
    page_.reset();
    httpPost(port_, "/api/exit", "{}", "application/json", {{"X-Token", token_}});
    EXPECT_EQ(child_->wait(10s), 0);
  }

  // The page keeps working: ping, an action whose event reaches its open stream, and a new stream,
  // each within a second.
  void expectAlive(const std::string& during) {
    SCOPED_TRACE(during);
    auto start = std::chrono::steady_clock::now();
    TestRequest ping;
    ping.target = "/api/ping?t=" + token_;
    ping.timeout = kAlive;
    auto r = httpRequest(port_, ping);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "Vesk");
    const size_t seen = page_->events().size();
    TestRequest clear;
    clear.method = "POST";
    clear.target = "/api/dccclear";
    clear.headers = {{"X-Token", token_}};
    clear.body = "{}";
    clear.timeout = kAlive;
    ASSERT_TRUE(httpRequest(port_, clear));
    size_t n = 0;
    EXPECT_TRUE(page_->waitForEvent([&](const nlohmann::json& e) { return ++n > seen && e["t"] == "dccall"; }, kAlive));
    StreamReader fresh(port_, token_);
    EXPECT_TRUE(fresh.waitForText("snapshot", kAlive));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3 * kAlive);
  }

  // Runs `attack` on a thread while the page is checked; the attack ends when it returns.
  template <typename Fn>
  void during(const std::string& name, Fn attack) {
    std::atomic<bool> stop{false};
    std::thread t([&] { attack(stop); });
    std::this_thread::sleep_for(300ms);
    expectAlive(name);
    stop = true;
    t.join();
    expectAlive("after " + name);
  }

  // Sends `head`, then up to `total` body bytes (chunked when asked) until refused or stopped.
  void flood(const std::string& head, uint64_t total, bool chunked, const std::atomic<bool>& stop) {
    RawSocket s(port_);
    if (!s.send(head)) return;
    const std::string block(1 << 20, 'x');
    const std::string chunk = chunked ? "100000\r\n" + block + "\r\n" : block;
    for (uint64_t sent = 0; sent < total && !stop; sent += block.size())
      if (!s.send(chunk)) return;
  }

  TempDir dir_;
  std::unique_ptr<ChildProcess> child_;
  std::unique_ptr<StreamReader> page_;
  int port_ = 0;
  std::string token_, host_;
};

TEST_F(Attack, EndlessRequestLineAndHeaderLine) {
  during("a 10 MiB request line", [&](const std::atomic<bool>& stop) {
    flood("GET /", 10 << 20, false, stop);
  });
  during("a 10 MiB header line", [&](const std::atomic<bool>& stop) {
    flood("GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Long: ", 10 << 20, false, stop);
  });
}

TEST_F(Attack, GigabyteBodies) {
  during("1 GiB to a path with no route", [&](const std::atomic<bool>& stop) {
    flood("POST /nowhere HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 1073741824\r\n\r\n", kGiB, false, stop);
  });
  during("1 GiB chunked to a JSON endpoint with the token", [&](const std::atomic<bool>& stop) {
    flood("POST /api/active HTTP/1.1\r\nHost: " + host_ + "\r\nX-Token: " + token_ +
              "\r\nTransfer-Encoding: chunked\r\n\r\n",
          kGiB, true, stop);
  });
  during("1 GiB to a JSON endpoint without the token", [&](const std::atomic<bool>& stop) {
    flood("POST /api/config HTTP/1.1\r\nHost: " + host_ + "\r\nContent-Length: 1073741824\r\n\r\n", kGiB, false, stop);
  });
}

TEST_F(Attack, TwoHundredSlowClients) {
  during("200 clients sending a header line every 2 s", [&](const std::atomic<bool>& stop) {
    std::vector<RawSocket> slow;
    for (int i = 0; i < 200; ++i) {
      slow.emplace_back(port_);
      slow.back().send("GET /api/ping HTTP/1.1\r\nHost: " + host_ + "\r\n");
    }
    while (!stop) {
      for (auto& s : slow) s.send("X-Slow: 1\r\n");
      for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(100ms);
    }
  });
}

TEST_F(Attack, HundredOpenStreams) {
  during("100 event streams that never read", [&](const std::atomic<bool>& stop) {
    std::vector<RawSocket> streams;
    for (int i = 0; i < 100; ++i) {
      streams.emplace_back(port_);
      streams.back().send("GET /api/events?t=" + token_ + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n");
    }
    while (!stop) std::this_thread::sleep_for(50ms);
  });
}

}  // namespace
}  // namespace vesk::test
