/*
 * Implements the application object's lifetime and the way work crosses threads. The constructor
 * checks the handler and command tables, starts the history index and runs the io_context on its
 * own thread, calling run again after any exception. The connection list lives under mu and is
 * read through connList and conn; connectNetwork either reuses an entry or adds one, and then
 * announces it on the hub. runAt moves a job onto the network thread or the job queue and resumes
 * the awaiting coroutine on its own executor. Shutdown runs once and closes done after the QUIT
 * lines have had time to leave.
 */
#include "app/app.h"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "base/token.h"
#include "commands/command_table.h"
#include "commands/input.h"
#include "config/store.h"
#include "config/sts_policies.h"
#include "events/event_text.h"
#include "desktop/desktop.h"
#include "events/events.h"
#include "irc/conn.h"
#include "irc/handlers.h"
#include "base/case_map.h"

namespace vesk::app {

// The flag is set under the lock so a waiter checking its predicate cannot miss it; notify_all
// then wakes every waiter, with the lock already released.
void DoneSignal::close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

bool DoneSignal::closed() const {
  std::lock_guard lk(mu_);
  return closed_;
}

void DoneSignal::wait() const {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return closed_; });
}

// Returns true if the signal closed within d and false on timeout; the predicate makes spurious
// wakeups harmless.
bool DoneSignal::waitFor(std::chrono::milliseconds d) const {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, d, [&] { return closed_; });
}

App::App(config::Store& s, irc::Timings timings, dcc::DccTimings dccTimings, std::string extraCaPem)
    : token(newToken()),
      store(s),
      history(s.dataDir()),
      env{io, hub, s, timings, *this, &history, std::move(extraCaPem)},
      dcc(dcc::DccEnv{io, hub, s, dccTimings, [this](const std::string& id) { return conn(id); }}),
      work_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
          io.get_executor())) {
  irc::checkHandlers();  // a handler registered twice stops the start, not a later line
  (void)commands::commandTable();  // likewise a command name claimed twice
  history.onStatus = [this](const history::Status& st) { hub.emit(events::historyState(st.rebuilding, st.lines)); };
  history.start(store.snapshot()->settings.Logging);
  ioThread_ = std::thread([this] {
    for (;;) {
      try {
        io.run();
        return;
      } catch (...) {
        // Nothing thrown on the IRC side may end the process; keep serving.
      }
    }
  });
}

App::~App() {
  // Dropping the work guard lets run return once idle, stop ends it even with handlers queued, and
  // join waits so no handler runs while members are torn down.
  work_.reset();
  io.stop();
  if (ioThread_.joinable()) ioThread_.join();
}

std::string App::url() const { return fmt::format("http://127.0.0.1:{}/?t={}", port.load(), token); }

const std::filesystem::path& App::dataDir() const { return store.dataDir(); }

std::vector<std::shared_ptr<irc::Conn>> App::connList() {
  std::lock_guard lk(mu);
  std::vector<std::shared_ptr<irc::Conn>> out;
  out.reserve(conns.size());
  for (const auto& e : conns) out.push_back(e.conn);
  return out;
}

std::shared_ptr<irc::Conn> App::conn(const std::string& id) {
  std::lock_guard lk(mu);
  for (const auto& e : conns)
    if (e.conn->ID == id) return e.conn;
  return nullptr;
}

void App::noteNetwork(const std::string& id, const config::Network& net) {
  std::lock_guard lk(mu);
  for (auto& e : conns)
    if (e.conn->ID == id) e.name = config::displayName(net);
}

std::shared_ptr<irc::Conn> App::connectNetwork(config::Network net, bool newWindow) {
  std::shared_ptr<irc::Conn> c;
  std::unique_lock lk(mu);
  // An entry from the same saved network is reused unless a new window is asked for or the network
  // has no ID.
  if (!net.ID.empty() && !newWindow) {
    for (auto& e : conns) {
      if (e.netId == net.ID) {
        c = e.conn;
        e.name = config::displayName(net);
        break;
      }
    }
  }
  if (c) {
    lk.unlock();
    c->Net = net;
    c->status().Name = config::displayName(net);
    c->emitWin(c->status(), false);
    c->emitConn();
    c->emitFocus("*");
    c->connectNow();  // only when disconnected
    return c;
  }
  // Picks a display name unused by any entry, compared case-insensitively: with "Libera" and
  // "Libera (2)" taken, k goes to 2 and then 3, giving "Libera (3)".
  const std::string base = net.Name;
  std::string name = base;
  for (int k = 1;;) {
    bool clash = false;
    for (const auto& e : conns) {
      if (lower(e.name) == lower(name)) {
        clash = true;
        break;
      }
    }
    if (!clash) break;
    name = fmt::format("{} ({})", base, ++k);
  }
  net.Name = name;
  // IDs run "c1", "c2" and so on from nextID, which is raised under the lock and never reused.
  c = irc::newConn(env, fmt::format("c{}", ++nextID), net);
  conns.push_back({c, net.ID, config::displayName(net)});
  // The lock is released before the hub event and the connect, since mu guards only the list and
  // nothing else is taken under it.
  lk.unlock();
  hub.emit(events::connAdd(c->infoFull()));
  c->connectNow();
  return c;
}

void App::removeConn(const std::string& id) {
  // An unknown ID does nothing; a known one is disconnected before it leaves the list.
  auto c = conn(id);
  if (!c) return;
  c->disconnectNow("");
  {
    std::lock_guard lk(mu);
    std::erase_if(conns, [&](const ConnEntry& e) { return e.conn == c; });
  }
  hub.emit(events::connRemove(id));
}

std::string App::snapshotText() {
  std::vector<std::string> conns;
  for (auto& c : connList()) {
    std::string text;
    events::appendConnFull(text, c->info(), c->wins, c->active);
    conns.push_back(std::move(text));
  }
  return events::snapshotText(conns, *store.snapshot(), dcc.dccList(), dataDir().string());
}

nlohmann::json App::snapshot() {
  nlohmann::json list = nlohmann::json::array();
  for (auto& c : connList()) list.push_back(c->infoFull());
  return events::snapshot(std::move(list), *store.snapshot(), dcc.dccList(), dataDir().string());
}

void App::emitConfig() { hub.emit(events::configChanged(*store.snapshot())); }

// Posted to the network thread, so the request that changed the list answers at once.
void App::refreshNotify() {
  asio::post(io, [this] {
    for (auto& c : connList()) {
      c->startNotify();
    }
  });
}

void App::changeSettings(std::function<void(config::Settings&)> change, bool friends) {
  // The save runs on the job thread, and the config event follows the save, so the page sees the
  // stored settings; a friends change also restarts notify on every connection.
  jobs_.post([this, change = std::move(change), friends] {
    store.updateSettings(change);
    emitConfig();
    if (friends) refreshNotify();
  });
}

void App::saveStsPolicy(const std::string& host, std::optional<config::StsPolicy> policy) {
  // The key is derived from the host before posting; an empty policy removes the stored entry.
  jobs_.post([this, key = config::stsKey(host), policy] {
    store.updateConfig([&](config::Config& c) {
      if (policy) {
        c.StsPolicies[key] = *policy;
      } else {
        c.StsPolicies.erase(key);
      }
    });
    emitConfig();
  });
}

void App::runInput(irc::Conn& c, const std::string& key, const std::string& line) {
  commands::inputLine(c, key, line);
}

void App::connectNew(const config::Network& net) {
  asio::post(io, [this, net] { connectNetwork(net, true); });
}

asio::awaitable<void> App::runAt(Place place, std::function<void()>& job) {
  // The job's exception, if any, is thrown to the awaiting coroutine by use_awaitable.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(
      [this, place, &job](auto handler) {
        // The handler goes into a shared_ptr so run stays copyable whichever queue takes it; job
        // is held by reference and lives in the awaiting frame until it resumes.
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        auto run = [h, &job] {
          std::exception_ptr failure;
          try {
            job();
          } catch (...) {
            failure = std::current_exception();
          }
          // The completion is posted to the handler's associated executor, so the caller resumes
          // on its own thread and not on the worker's.
          auto ex = asio::get_associated_executor(*h);
          asio::post(ex, [h, failure]() mutable { std::move(*h)(failure); });
        };
        if (place == Place::Network) {
          asio::post(io, std::move(run));
        } else {
          jobs_.post(std::move(run));
        }
      },
      asio::use_awaitable);
}

void App::Shutdown() {
  std::call_once(quitOnce_, [this] {
    desktop::closeWindow();
    if (connList().empty()) return done.close();  // nothing to say goodbye to
    asio::post(io, [this] {
      // The list is read again here because connections may have changed between the check and
      // this post.
      auto list = connList();
      for (auto& c : list) c->disconnectNow("");
      if (list.empty()) return done.close();
      // Give the QUIT lines time to reach the servers, without holding the thread.
      auto timer = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(900));
      timer->async_wait([this, timer](error_code) { done.close(); });
    });
  });
}

}  // namespace vesk::app
