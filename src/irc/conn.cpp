// Connection lifecycle: creation, Connect, Disconnect, the end of a connection and reconnection.
#include "irc/conn.h"

#include <boost/asio/steady_timer.hpp>
#include "net/asio.h"
#include <fmt/format.h>

#include "app/app.h"
#include "config/store.h"
#include "irc/conn_task.h"
#include "irc/transport.h"

namespace vesk::irc {

Conn::Conn(app::App& a, std::string id, config::Network net) : app(a), ID(std::move(id)), Net(std::move(net)) {
  resetISupport();
  Nick = wantNick();
  Window st;
  st.Key = "*";
  st.Name = Net.Name;
  st.Type = "status";
  wins.emplace("*", std::move(st));
}

std::shared_ptr<Conn> newConn(app::App& app, const std::string& id, const config::Network& net) {
  return std::make_shared<Conn>(app, id, net);
}

config::Settings Conn::settings() const { return app.store.getSettings(); }

std::string Conn::wantNick() const { return Net.Nick.empty() ? settings().Nick : Net.Nick; }

std::string Conn::displayName() const { return config::displayName(Net); }

void Conn::resetISupport() {
  prefixModes = "qaohv";
  prefixChars = "~&@%+";
  chanTypes = "#&";
  chanModes = {"beIq", "k", "flj", "imnpstrcCMRS"};
}

void Conn::Connect() {
  std::lock_guard lk(mu);
  if (State != "disconnected") return;
  State = "connecting";
  wantQuit = false;
  ++gen;
  sline("info", fmt::format("Connecting to {} ({}){}...", Net.Host, Net.Port, Net.TLS ? " using SSL/TLS" : ""));
  emitConn();
  startConnectionTask(shared_from_this(), gen, Net);
}

void Conn::Disconnect(const std::string& reason) {
  std::lock_guard lk(mu);
  wantQuit = true;
  ++gen;
  auto sock = std::move(nc);
  nc.reset();
  if (sock) {
    sock->write("QUIT :" + (reason.empty() ? settings().QuitMsg : reason));
    sock->closeAfter(std::chrono::milliseconds(700));
  }
  if (State == "disconnected") return;
  State = "disconnected";
  markDisconnected();
  sline("info", "Disconnected");
  emitConn();
}

bool Conn::send(std::string_view line) { return nc && nc->write(line); }

bool Conn::needConn() {
  if (nc && registered) return true;
  aline("error", "Not connected to server. Use File > Connect or /server <host>");
  return false;
}

void Conn::markDisconnected() {
  if (registered) sev("disconnect", "", "", "", "", "", true);
  registered = false;
  Lag = 0;
  away = false;
  online.clear();
  for (auto& [key, w] : wins) {
    if (w.Type != "channel" || !w.Joined) continue;
    w.Joined = false;
    w.users.clear();
    addLine(&w, "error", "", "", "Disconnected");
    emitWin(w, false);
    emitUsers(w);
  }
}

void Conn::scheduleReconnect(uint64_t forGen) {
  if (wantQuit || !settings().AutoReconnect) return;
  const int delay = std::min(5 + 5 * attempts, 60);
  ++attempts;
  sline("info", fmt::format("Reconnecting in {} seconds (attempt {})... type /disconnect to cancel", delay, attempts));
  std::weak_ptr<Conn> weak = weak_from_this();
  after(std::chrono::seconds(delay), [weak, forGen] {
    auto c = weak.lock();
    if (!c) return;
    {
      std::lock_guard lk(c->mu);
      if (c->gen != forGen || c->State != "disconnected" || c->wantQuit) return;
    }
    c->Connect();
  });
}

void Conn::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(app.io, delay);
  timer->async_wait([timer, fn = std::move(fn)](error_code ec) {
    if (ec) return;
    try {
      fn();
    } catch (...) {
    }
  });
}

}  // namespace vesk::irc
