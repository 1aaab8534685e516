// The network thread owns every connection: the page's requests and a slow disk never hold it,
// and a typed line meets a server flood there, not in a race.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "config/atomic_file.h"
#include "irc/conn.h"
#include "support/app_harness.h"
#include "support/fake_irc_server.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr auto kLineBound = 250ms;  // the sanitizers slow every thread hop several times over
#else
constexpr auto kLineBound = 50ms;
#endif

// A save of config.json that waits until the test lets it go.
class HeldSaves {
 public:
  config::Store::FileWriter writer() {
    return [this](const std::filesystem::path& path, std::string_view text) {
      if (path.filename() == "config.json") {
        std::unique_lock lk(mu_);
        if (holding_) {
          ++waiting_;
          cv_.notify_all();
          cv_.wait_for(lk, 10s, [&] { return !holding_; });
        }
      }
      return config::writeFileAtomic(path, text);
    };
  }
  void hold() {
    std::lock_guard lk(mu_);
    holding_ = true;
  }
  bool waitUntilSaving() {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, 5s, [&] { return waiting_ > 0; });
  }
  bool holding() {
    std::lock_guard lk(mu_);
    return holding_;
  }
  void release() {
    {
      std::lock_guard lk(mu_);
      holding_ = false;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool holding_ = false;
  int waiting_ = 0;
};

// A connection of `a` to `srv`, registered as "me" and joined to #c.
std::string connectAndJoin(AppHarness& a, FakeIrcServer& srv) {
  a.store().updateSettings([](config::Settings& s) { s.AutoReconnect = false; });
  const auto reply = a.postJson("connect", {{"net", {{"host", "127.0.0.1"}, {"port", srv.port()}, {"nick", "me"}}}});
  const std::string cid = reply.value("cid", "");
  if (!srv.accept() || !srv.waitForPrefix("USER ")) throw std::runtime_error("no connection");
  srv.send(":irc.test CAP * LS :");
  srv.send(":irc.test 001 me :Welcome");
  srv.send(":me!u@h JOIN #c");
  srv.send("PING :joined");
  if (!srv.waitFor([](const std::string& l) { return l == "PONG :joined"; })) throw std::runtime_error("no PONG");
  return cid;
}

bool isLine(const nlohmann::json& e, const std::string& text) {
  return e.value("t", "") == "line" && e["line"].value("text", "") == text;
}

TEST(NetworkOwner, ThePageStreamKeepsDeliveringWhileAConfigSaveIsSlow) {
  HeldSaves saves;
  AppHarness a({}, saves.writer());
  FakeIrcServer srv;
  connectAndJoin(a, srv);
  StreamReader page(a.port(), a.app().token);
  ASSERT_TRUE(page.waitForEvent([](const nlohmann::json& e) { return e.value("t", "") == "snapshot"; }));
  srv.send(":bob!b@h PRIVMSG #c :before");
  ASSERT_TRUE(page.waitForEvent([](const nlohmann::json& e) { return isLine(e, "before"); }));

  saves.hold();
  auto cfg = a.postJson("config", {});  // the current record, to post back changed
  auto saved = std::async(std::launch::async, [&] {
    nlohmann::json posted = cfg;
    posted["settings"]["quitMsg"] = "saved slowly";
    return a.postJson("config", {{"config", posted}});
  });
  ASSERT_TRUE(saves.waitUntilSaving());

  // A server line during the save reaches the page before the save ends.
  const auto sent = std::chrono::steady_clock::now();
  srv.send(":bob!b@h PRIVMSG #c :during the save");
  auto ev = page.waitForEvent([](const nlohmann::json& e) { return isLine(e, "during the save"); });
  const auto took = std::chrono::steady_clock::now() - sent;
  ASSERT_TRUE(ev);
  EXPECT_TRUE(saves.holding());
  EXPECT_EQ(saved.wait_for(0s), std::future_status::timeout);  // the request still waits for the disk
  EXPECT_LT(took, kLineBound);

  saves.release();
  const auto answer = saved.get();
  EXPECT_EQ(answer["settings"]["quitMsg"], "saved slowly");
  EXPECT_EQ(a.store().settings()->QuitMsg, "saved slowly");
}

TEST(NetworkOwner, TypedLinesAndAServerFloodInterleaveWithoutARace) {
  AppHarness a;
  FakeIrcServer srv;
  const std::string cid = connectAndJoin(a, srv);
  constexpr int kEach = 150;
  std::thread flood([&] {
    for (int i = 0; i < kEach; ++i) srv.send(":bob!b@h PRIVMSG #c :flood " + std::to_string(i));
  });
  std::thread typing([&] {
    for (int i = 0; i < kEach; ++i) a.post("input", {{"cid", cid}, {"key", "#c"}, {"text", "typed " + std::to_string(i)}});
  });
  flood.join();
  typing.join();
  srv.send("PING :after");
  ASSERT_TRUE(srv.waitFor([](const std::string& l) { return l == "PONG :after"; }));

  // Every typed line went out, in the order typed.
  std::vector<std::string> out;
  for (const auto& l : srv.received())
    if (l.rfind("PRIVMSG #c :typed ", 0) == 0) out.push_back(l.substr(12));
  ASSERT_EQ(out.size(), size_t(kEach));
  for (int i = 0; i < kEach; ++i) EXPECT_EQ(out[i], "typed " + std::to_string(i));

  // The window holds both kinds, each in its own order.
  auto texts = onNet(a.app().io, [&] {
    std::vector<std::string> t;
    if (auto c = a.app().conn(cid))
      if (const Window* w = c->findWin("#c"))
        for (const auto& l : w->lines) t.push_back(l.Text);
    return t;
  });
  for (const std::string kind : {"typed ", "flood "}) {
    std::vector<std::string> seen;
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(seen),
                 [&](const std::string& t) { return t.rfind(kind, 0) == 0; });
    ASSERT_EQ(seen.size(), size_t(kEach)) << kind;
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[i], kind + std::to_string(i));
  }
}

}  // namespace
}  // namespace vesk::test
