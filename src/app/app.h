#pragma once
// The application object: connections, the event hub, the token and the orderly shutdown.
//
// Threads: the network thread (io) owns every connection and DCC record; the page server's thread
// and others post there (onNetwork) and never touch that state. Saves of the configuration and
// the scripts' file run on the job thread (onJobs). See docs/architecture.md.
#include <boost/asio/async_result.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include "net/asio.h"
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "events/hub.h"
#include "history/index.h"
#include "base/job_queue.h"
#include "dcc/dcc.h"
#include "dcc/irc_side.h"
#include "irc/app_hooks.h"
#include "irc/conn_env.h"

namespace vesk::config {
class Store;
}
namespace vesk::irc {
class Conn;
}

namespace vesk::app {

// A one-shot signal: closed once, waited on by many.
class DoneSignal {
 public:
  void close();
  bool closed() const;
  void wait() const;
  bool waitFor(std::chrono::milliseconds d) const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  bool closed_ = false;
};

// One connection in the list, with what App compares kept under App's own lock.
struct ConnEntry {
  std::shared_ptr<irc::Conn> conn;
  std::string netId;  // the saved network it came from; never changes
  std::string name;   // its display name, kept current by noteNetwork
};

class App : public irc::AppHooks {
 public:
  // newApp: a fresh token, an empty hub and connection list; starts the network thread.
  explicit App(config::Store& store, irc::Timings timings = {}, dcc::DccTimings dccTimings = {},
               std::string extraCaPem = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  asio::io_context io;  // every IRC and DCC socket and timer; first so it outlives them
  // Guards conns and nextID, which the network thread changes and tests read; held for nothing
  // else (no other lock is taken under it).
  std::mutex mu;
  std::vector<ConnEntry> conns;
  int nextID = 0;
  events::Hub hub;
  const std::string token;
  std::atomic<int> port{0};
  DoneSignal done;
  config::Store& store;
  history::Index history;  // before env, which points at it
  const irc::ConnEnv env;  // what every connection gets
  dcc::Registry dcc;
  dcc::IrcSide dccSide_{dcc};

  std::string url() const;
  const std::filesystem::path& dataDir() const;

  // Runs fn on the network thread; the awaiting coroutine resumes on its own executor with the
  // result (or the exception). fn is an lvalue: g++ 12 may destroy a temporary argument of a
  // co_await expression twice, so callers name their function first.
  template <typename F>
  asio::awaitable<std::invoke_result_t<F&>> onNetwork(F& fn) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      std::function<void()> job = [&fn] { fn(); };
      co_await runAt(Place::Network, job);
    } else {
      std::optional<R> out;
      std::function<void()> job = [&fn, &out] { out.emplace(fn()); };
      co_await runAt(Place::Network, job);
      co_return std::move(*out);
    }
  }
  // Runs fn on the job thread (the disk); resumes the caller on its own executor when done.
  template <typename F>
  asio::awaitable<void> onJobs(F& fn) {
    std::function<void()> job = [&fn] { fn(); };
    co_await runAt(Place::Jobs, job);
  }

  std::shared_ptr<irc::Conn> conn(const std::string& id);
  // These three and the snapshots run on the network thread.
  std::shared_ptr<irc::Conn> connectNetwork(config::Network net, bool newWindow);
  void removeConn(const std::string& id);
  // Records a connection's new network record for the name comparisons of connectNetwork.
  void noteNetwork(const std::string& id, const config::Network& net) override;
  std::vector<std::shared_ptr<irc::Conn>> connList();
  nlohmann::json snapshot();
  // The same snapshot event, serialized as Hub::serialize would, written without a JSON tree.
  std::string snapshotText();
  void emitConfig();
  void refreshNotify();
  // irc::AppHooks
  void changeSettings(std::function<void(config::Settings&)> change, bool friends) override;
  void connectNew(const config::Network& net) override;
  void saveStsPolicy(const std::string& host, std::optional<config::StsPolicy> policy) override;
  irc::DccSide& dccSide() override { return dccSide_; }
  void runInput(irc::Conn& c, const std::string& key, const std::string& line) override;
  // From any thread, never waits: the QUIT lines go out, and `done` closes 900 ms later on the
  // network thread.
  void Shutdown();

 private:
  enum class Place { Network, Jobs };
  // Runs job there and resumes the caller on its own executor; job's exception is rethrown.
  asio::awaitable<void> runAt(Place place, std::function<void()>& job);

  std::once_flag quitOnce_;
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::thread ioThread_;
  JobQueue jobs_;  // last: its jobs use everything above
};

}  // namespace vesk::app
