#include "app/app.h"

#include <fmt/format.h>

#include "app/token.h"
#include "config/store.h"
#include "desktop/desktop.h"
#include "irc/conn.h"

namespace vesk::app {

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

bool DoneSignal::waitFor(std::chrono::milliseconds d) const {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, d, [&] { return closed_; });
}

App::App(config::Store& s)
    : token(newToken()),
      store(s),
      work_(std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
          io.get_executor())) {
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
  work_.reset();
  std::vector<std::thread> tasks;
  {
    std::lock_guard lk(tasksMu_);
    tasks.swap(tasks_);
  }
  for (auto& t : tasks)
    if (t.joinable()) t.join();
  io.stop();
  if (ioThread_.joinable()) ioThread_.join();
}

std::string App::url() const { return fmt::format("http://127.0.0.1:{}/?t={}", port.load(), token); }

const std::filesystem::path& App::dataDir() const { return store.dataDir(); }

void App::background(std::function<void()> fn) {
  std::lock_guard lk(tasksMu_);
  tasks_.emplace_back([fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
    }
  });
}

std::vector<std::shared_ptr<irc::Conn>> App::connList() {
  std::lock_guard lk(mu);
  return conns;
}

std::shared_ptr<irc::Conn> App::conn(const std::string& id) {
  std::lock_guard lk(mu);
  for (auto& c : conns)
    if (c->ID == id) return c;
  return nullptr;
}

namespace {

std::string lowerAscii(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

}  // namespace

std::shared_ptr<irc::Conn> App::connectNetwork(config::Network net, bool newWindow) {
  std::shared_ptr<irc::Conn> c;
  std::unique_lock lk(mu);
  if (!net.ID.empty() && !newWindow) {
    for (auto& existing : conns) {
      // Net.ID never changes after creation, so reading it under App.mu alone is safe.
      if (existing->Net.ID == net.ID) {
        c = existing;
        break;
      }
    }
  }
  if (c) {
    lk.unlock();
    {
      std::lock_guard cl(c->mu);
      c->Net = net;
      c->status().Name = config::displayName(net);
      c->emitWin(c->status(), false);
      c->emitConn();
    }
    hub.emit({{"t", "focus"}, {"cid", c->ID}, {"key", "*"}});
  } else {
    const std::string base = net.Name;
    std::string name = base;
    for (int k = 1;;) {
      bool clash = false;
      for (auto& existing : conns) {
        if (lowerAscii(config::displayName(existing->Net)) == lowerAscii(name)) {
          clash = true;
          break;
        }
      }
      if (!clash) break;
      name = fmt::format("{} ({})", base, ++k);
    }
    net.Name = name;
    c = irc::newConn(*this, fmt::format("c{}", ++nextID), net);
    conns.push_back(c);
    lk.unlock();
    nlohmann::json full;
    {
      std::lock_guard cl(c->mu);
      full = c->infoFull();
    }
    hub.emit({{"t", "connadd"}, {"conn", full}, {"focus", true}});
  }
  bool idle;
  {
    std::lock_guard cl(c->mu);
    idle = c->State == "disconnected";
  }
  if (idle) c->Connect();
  return c;
}

void App::removeConn(const std::string& id) {
  auto c = conn(id);
  if (!c) return;
  c->Disconnect("");
  {
    std::lock_guard lk(mu);
    std::erase(conns, c);
  }
  hub.emit({{"t", "connremove"}, {"cid", id}});
}

nlohmann::json App::snapshot() {
  nlohmann::json list = nlohmann::json::array();
  for (auto& c : connList()) {
    std::lock_guard cl(c->mu);
    list.push_back(c->infoFull());
  }
  return {{"t", "snapshot"},
          {"conns", list},
          {"config", store.getConfig()},
          {"dcc", nlohmann::json::array()},
          {"version", kVersion},
          {"url", kProductURL},
          {"dataDir", dataDir().string()}};
}

void App::emitConfig() { hub.emit({{"t", "config"}, {"config", store.getConfig()}}); }

void App::refreshNotify() {
  // The friends list arrives with its own connection code; nothing to re-evaluate yet.
}

void App::Shutdown() {
  std::call_once(quitOnce_, [this] {
    desktop::closeWindow();
    auto list = connList();
    for (auto& c : list) c->Disconnect("");
    if (!list.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(900));
    done.close();
  });
}

}  // namespace vesk::app
