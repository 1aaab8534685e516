// Server-line intake: parsing alone, parsing plus dispatch into windows and member lists, and
// the same with chat logs written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <future>

#include <boost/asio/post.hpp>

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

// A registered connection in channel #chan of a throw-away data folder, its network thread held
// (the benchmark's thread stands in for it). Chat logs are off unless `settings` turns them on.
struct BenchConn {
  explicit BenchConn(const std::function<void(vesk::config::Settings&)>& settings = nullptr)
      : dir(makeDir()), store(dir) {
    store.loadConfig();
    store.updateSettings([&](vesk::config::Settings& s) {
      s.Logging = false;
      if (settings) settings(s);
    });
    app = std::make_unique<vesk::app::App>(store);
    vesk::config::Network net;
    net.Host = "irc.example";
    conn = vesk::irc::newConn(app->env, "c1", net);
    std::promise<void> held;
    boost::asio::post(app->io, [&held, release = release.get_future()] {
      held.set_value();
      release.wait();
    });
    held.get_future().wait();
    conn->State = vesk::ConnState::Connected;
    conn->registered = true;
    conn->Nick = "me";
    vesk::irc::handleLine(*conn, ":me!u@h JOIN #chan");
  }
  ~BenchConn() {
    release.set_value();
    conn.reset();
    app.reset();
    std::filesystem::remove_all(dir);
  }
  static std::filesystem::path makeDir() {
    char tmpl[] = "/tmp/vesk-bench-XXXXXX";
    return mkdtemp(tmpl);
  }

  std::filesystem::path dir;
  vesk::config::Store store;
  std::unique_ptr<vesk::app::App> app;
  std::shared_ptr<vesk::irc::Conn> conn;
  std::promise<void> release;  // lets the network thread go
};

void BM_HandleLine(benchmark::State& state) {
  BenchConn b;
  size_t i = 0;
  for (auto _ : state) vesk::irc::handleLine(*b.conn, kLines[i++ % std::size(kLines)]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandleLine);

// The same lines with chat logs on. The argument is how many log files the connection keeps
// open: 0 opens, writes and closes the file for every logged line.
void BM_HandleLineLogged(benchmark::State& state) {
  BenchConn b([](vesk::config::Settings& s) { s.Logging = true; });
  b.conn->chatLog = vesk::irc::ChatLog(static_cast<size_t>(state.range(0)));
  size_t i = 0;
  for (auto _ : state) vesk::irc::handleLine(*b.conn, kLines[i++ % std::size(kLines)]);
  state.SetItemsProcessed(state.iterations());
  // How much of the intake was logged: log lines written per server line.
  size_t logged = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(b.dir / "logs")) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    logged += static_cast<size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
  }
  state.counters["logged/line"] = static_cast<double>(logged) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HandleLineLogged)->Arg(0)->Arg(vesk::irc::ChatLog::kOpenFiles);

// A JOIN reads the ignore list from the settings; 50 entries and a few kilobytes of scripts
// make any per-line copy of the settings visible here.
void BM_JoinWithIgnores(benchmark::State& state) {
  BenchConn b([](vesk::config::Settings& s) {
    for (int i = 0; i < 50; ++i) s.Ignores.push_back("spammer" + std::to_string(i) + "!*@*.example");
    for (int i = 0; i < 4; ++i) s.Scripts.push_back({"script" + std::to_string(i), "vesk", true, std::string(2048, 'x')});
  });
  for (auto _ : state) vesk::irc::handleLine(*b.conn, ":alice!a@host.example JOIN #chan");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JoinWithIgnores);

}  // namespace
