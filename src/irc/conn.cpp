// Connection lifecycle: creation, Connect, Disconnect, the end of a connection and reconnection.
#include "irc/conn.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <fmt/format.h>

#include "config/store.h"
#include "events/hub.h"
#include "irc/chathistory.h"
#include "irc/conn_task.h"
#include "irc/sts.h"
#include "irc/transport.h"

namespace vesk::irc {

// The ISUPPORT defaults are set before any server line, and the status window is made under key
// "*", the key that active and sendWin start with.
Conn::Conn(const ConnEnv& e, std::string id, config::Network net)
    : env(e), ID(std::move(id)), Net(std::move(net)), sendQ(e.timings.pace), sendTimer(e.io) {
  resetISupport();
  Nick = wantNick();
  Window st;
  st.Key = "*";
  st.Name = Net.Name;
  st.Type = WinType::Status;
  wins.emplace("*", std::move(st));
}

// The connection must live in a shared_ptr, because Connect, later and the connection task take
// shared_from_this or weak_from_this.
std::shared_ptr<Conn> newConn(const ConnEnv& env, const std::string& id, const config::Network& net) {
  return std::make_shared<Conn>(env, id, net);
}

std::shared_ptr<const config::Settings> Conn::settings() const { return env.store.settings(); }

void Conn::emit(const nlohmann::json& event) const { env.hub.emit(event); }

// The network's own nick wins when set; otherwise the global setting is used.
std::string Conn::wantNick() const { return Net.Nick.empty() ? settings()->Nick : Net.Nick; }

std::string Conn::displayName() const { return config::displayName(Net); }

// These defaults hold until the server's ISUPPORT replaces them, and again on each new link;
// historyMax 0 means the server gave no per-request limit.
void Conn::resetISupport() {
  prefixModes = "qaohv";
  prefixChars = "~&@%+";
  chanTypes = "#&";
  chanModes = {"beIq", "k", "flj", "imnpstrcCMRS"};
  historyMax = 0;
}

void Conn::Connect() {
  asio::post(env.io, [self = shared_from_this()] { self->connectNow(); });
}

void Conn::connectNow() {
  // A Connect while connecting or connected is ignored. Bumping gen makes timers and any older
  // connection task of this connection give up.
  if (State != ConnState::Disconnected) return;
  State = ConnState::Connecting;
  wantQuit = false;
  ++gen;
  config::Network net = dialNetwork(*this);
  sline(LineKind::Info, fmt::format("Connecting to {} ({}){}...", net.Host, net.Port, net.TLS ? " using SSL/TLS" : ""));
  emitConn();
  startConnectionTask(shared_from_this(), gen, std::move(net));
}

void Conn::Disconnect(const std::string& reason) {
  asio::post(env.io, [self = shared_from_this(), reason] { self->disconnectNow(reason); });
}

// wantQuit stops scheduleReconnect, and the gen bump makes a running connection task see its batch
// as stale and leave the socket here. Both run before the early return, so a Disconnect while
// already down still cancels a pending reconnect timer.
void Conn::disconnectNow(const std::string& reason) {
  wantQuit = true;
  ++gen;
  auto sock = std::move(nc);
  nc.reset();
  // nc is emptied before this, so the QUIT below is written straight to the old socket rather than
  // queued behind waiting lines.
  dropSends();
  if (sock) {
    sock->write("QUIT :" + (reason.empty() ? settings()->QuitMsg : reason));
    sock->closeAfter(env.timings.quitClose);
  }
  if (State == ConnState::Disconnected) return;
  State = ConnState::Disconnected;
  markDisconnected();
  sline(LineKind::Info, "Disconnected");
  emitConn();
}

void Conn::Reconnect() {
  asio::post(env.io, [self = shared_from_this()] { self->reconnectNow(); });
}

void Conn::reconnectNow() {
  // The pause timer is created with the gen that disconnectNow just set.
  disconnectNow("Reconnecting");
  // A connect, disconnect or removal during the pause changes gen and cancels this.
  later(env.timings.reconnectPause, [](Conn& c) { c.connectNow(); });
}

bool Conn::needConn() {
  if (nc && registered) return true;
  aline(LineKind::Error, "Not connected to server. Use File > Connect or /server <host>");
  return false;
}

void Conn::markDisconnected() {
  chatLog.closeAll();  // a connection that is down keeps no log file open
  dropSends();
  typingShown.clear();
  // Missed flags are set here, while registered and Joined still hold their old values; the loop
  // below clears Joined.
  if (registered) sev(events::ScriptEv::Disconnect, "", "", "", "", "", true);
  // chathistory: what comes meanwhile is asked for (or marked missing) once we are back.
  for (auto& [key, w] : wins)
    if (w.Joined || (registered && w.Type == WinType::Query)) w.missed = true;
  endHistory(*this);
  registered = false;
  welcomeDue = false;
  Lag = 0;
  away = false;
  online.clear();
  ctcpPend.clear();  // their display timers belong to the old generation
  for (auto& [key, w] : wins) {
    if (w.Type != WinType::Channel || !w.Joined) continue;
    w.Joined = false;
    w.users.clear();
    addLine(&w, LineKind::Error, "", "", "Disconnected");
    emitWin(w, false);
    emitUsers(w);
  }
}

void Conn::scheduleReconnect(uint64_t forGen) {
  // Example: attempts 0 gives steps 1, a 5 second wait; attempts 11 and every later attempt give
  // steps 12, 60 seconds.
  if (wantQuit || !settings()->AutoReconnect) return;
  // 5, 10, ... 60 seconds; tests scale the step, the text keeps the policy's seconds.
  const int steps = std::min(1 + attempts, 12);
  ++attempts;
  sline(LineKind::Info, fmt::format("Reconnecting in {} seconds (attempt {})... type /disconnect to cancel",
                                    5 * steps, attempts));
  later(env.timings.reconnectStep * steps, [](Conn& c) {
    // The state is checked again because the wait is long and a connection may already be under
    // way.
    if (c.State == ConnState::Disconnected && !c.wantQuit) c.connectNow();
  }, forGen);
}

void Conn::later(std::chrono::milliseconds delay, std::function<void(Conn&)> fn) {
  later(delay, std::move(fn), gen);
}

void Conn::later(std::chrono::milliseconds delay, std::function<void(Conn&)> fn, uint64_t forGen) {
  // The timer keeps itself alive through its own capture. The weak pointer lets a removed
  // connection die, and a cancelled wait or a gen change drops fn.
  auto timer = std::make_shared<asio::steady_timer>(env.io, delay);
  timer->async_wait([timer, weak = weak_from_this(), forGen, fn = std::move(fn)](error_code ec) {
    if (ec) return;
    auto c = weak.lock();
    if (!c || c->gen != forGen) return;
    try {
      fn(*c);
    } catch (...) {
      // Nothing thrown on the IRC side may end the process.
    }
  });
}

}  // namespace vesk::irc
