// Requests that create, change, drop and remove connections, from several threads at once.
// Run under ThreadSanitizer this shows that App and the connections share no unguarded state.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "irc/conn.h"
#include "support/app_harness.h"
#include "support/on_net.h"

namespace vesk::test {
namespace {

nlohmann::json configWith(const std::string& name, const std::string& host) {
  nlohmann::json net = {{"id", "fernwick"}, {"name", name}, {"host", host}, {"port", 1}};
  return {{"config", {{"settings", {{"nick", "me"}, {"autoReconnect", false}}}, {"networks", {net}}}}};
}

TEST(AppConcurrency, ConnectConfigDisconnectReconnectRemoveAtOnce) {
  AppHarness h;
  h.postJson("config", configWith("Fernwick", "127.0.0.1"));
  constexpr int kRounds = 25;
  std::atomic<int> failures{0};
  auto run = [&](auto body) {
    return std::thread([&failures, body] {
      for (int i = 0; i < kRounds; ++i) {
        try {
          body(i);
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  };
  auto cid = [](int i) { return "c" + std::to_string(1 + i % 6); };
  std::vector<std::thread> threads;
  threads.push_back(run([&](int i) { h.postJson("connect", {{"netId", "fernwick"}, {"newWindow", i % 3 == 0}}); }));
  threads.push_back(run([&](int i) {
    h.postJson("config", configWith(i % 2 ? "Fernwick" : "Other name", i % 2 ? "127.0.0.1" : "localhost"));
  }));
  threads.push_back(run([&](int i) { h.postJson(i % 2 ? "disconnect" : "reconnect", {{"cid", cid(i)}}); }));
  threads.push_back(run([&](int i) { h.postJson("removeconn", {{"cid", cid(i + 3)}}); }));
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);

  // The list is still consistent: unique ids, each connection's name readable where it lives.
  std::set<std::string> ids;
  for (const auto& c : h.app().connList()) {
    EXPECT_TRUE(ids.insert(c->ID).second) << c->ID;
    EXPECT_FALSE(onNet(h.app().io, [&] { return c->displayName(); }).empty());
  }
  EXPECT_TRUE(onNet(h.app().io, [&] { return h.app().snapshot(); })["conns"].is_array());
}

}  // namespace
}  // namespace vesk::test
