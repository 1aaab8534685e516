// Server-line intake: parsing alone, and parsing plus dispatch into windows and member lists.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "config/store.h"
#include "irc/conn.h"
#include "irc/conn_task.h"
#include "irc/message.h"

namespace {

const char* kLines[] = {
    "@time=2024-01-01T00:00:00.000Z :alice!a@host.example PRIVMSG #chan :hello there, how is everyone today?",
    ":bob!b@10.0.0.1 JOIN #chan",
    ":irc.example 353 me = #chan :@alice +bob carol dave!d@h",
    ":carol!c@host MODE #chan +o dave",
    ":dave!d@h NICK :dave2",
    ":irc.example 372 me :- a line of the message of the day",
};

void BM_ParseMsg(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    auto m = vesk::irc::parseMsg(kLines[i++ % std::size(kLines)]);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("lines");
}
BENCHMARK(BM_ParseMsg);

void BM_HandleLine(benchmark::State& state) {
  char tmpl[] = "/tmp/vesk-bench-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  vesk::config::Store store(dir);
  store.loadConfig();
  {
    vesk::app::App app(store);
    vesk::config::Network net;
    net.Host = "irc.example";
    auto c = vesk::irc::newConn(app.env, "c1", net);
    std::lock_guard lk(c->mu);
    c->registered = true;
    c->Nick = "me";
    vesk::irc::handleLineLocked(*c, ":me!u@h JOIN #chan");
    size_t i = 0;
    for (auto _ : state) vesk::irc::handleLineLocked(*c, kLines[i++ % std::size(kLines)]);
    state.SetItemsProcessed(state.iterations());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_HandleLine);

// A JOIN reads the ignore list from the settings; 50 entries and a few kilobytes of scripts
// make any per-line copy of the settings visible here.
void BM_JoinWithIgnores(benchmark::State& state) {
  char tmpl[] = "/tmp/vesk-bench-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  vesk::config::Store store(dir);
  store.loadConfig();
  store.updateSettings([](vesk::config::Settings& s) {
    for (int i = 0; i < 50; ++i) s.Ignores.push_back("spammer" + std::to_string(i) + "!*@*.example");
    for (int i = 0; i < 4; ++i) s.Scripts.push_back({"script" + std::to_string(i), "vesk", true, std::string(2048, 'x')});
  });
  {
    vesk::app::App app(store);
    vesk::config::Network net;
    net.Host = "irc.example";
    auto c = vesk::irc::newConn(app.env, "c1", net);
    std::lock_guard lk(c->mu);
    c->registered = true;
    c->Nick = "me";
    vesk::irc::handleLineLocked(*c, ":me!u@h JOIN #chan");
    for (auto _ : state) vesk::irc::handleLineLocked(*c, ":alice!a@host.example JOIN #chan");
    state.SetItemsProcessed(state.iterations());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_JoinWithIgnores);

}  // namespace
