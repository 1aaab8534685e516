// Endpoints that drive one connection, each run on the network thread. A cid that names
// nothing does nothing.
#include <fmt/format.h>

#include "app/api_handlers.h"
#include "app/app.h"
#include "commands/input.h"
#include "config/store.h"
#include "irc/chathistory.h"
#include "irc/conn.h"

namespace vesk::app {

namespace {

// Runs fn with the connection `cid` on the network thread, if there is one.
template <typename F>
asio::awaitable<ApiAnswer> withConn(App& app, const nlohmann::json& body, F& fn) {
  // The cid is read before the hop to the network thread. The lambdas capture by reference, and
  // the captured values stay valid because this coroutine's frame lives until onNetwork resumes
  // it.
  const std::string cid = strField(body, "cid");
  auto run = [&] {
    // The lookup runs on the network thread, so a connection removed just before is simply not
    // found and fn is never called.
    if (auto c = app.conn(cid)) fn(*c);
  };
  co_await app.onNetwork(run);
  // No answer of its own, so every endpoint built on withConn answers {"ok":true}, found or not.
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<ApiAnswer> apiConnect(App& app, nlohmann::json body) {
  config::Network net;
  const std::string netId = strField(body, "netId");
  if (!netId.empty()) {
    for (const auto& saved : app.store.getConfig().Networks)
      if (saved.ID == netId) net = saved;  // the last one with that id wins
  }
  // Posted fields overlay the saved network; with no netId or no match, they overlay a default
  // Network.
  if (auto it = body.find("net"); it != body.end()) config::overlayNetwork(net, *it);
  if (net.Host.empty()) co_return nlohmann::json{{"error", "No server host given"}};
  // 0 becomes 6667 before the range check, so it passes. For example, 70000 or -1 is refused.
  if (net.Port == 0) net.Port = 6667;
  if (net.Port < 0 || net.Port > 65535)
    co_return nlohmann::json{{"error", fmt::format("Invalid port {}: use a number from 1 to 65535", net.Port)}};
  if (net.Name.empty()) net.Name = net.Host;
  const bool newWindow = boolField(body, "newWindow");
  auto connect = [&] { return app.connectNetwork(net, newWindow)->ID; };
  // connectNetwork runs on the network thread; only the new connection's ID comes back as the
  // awaited value.
  const std::string cid = co_await app.onNetwork(connect);
  co_return nlohmann::json{{"cid", cid}};
}

asio::awaitable<ApiAnswer> apiDisconnect(App& app, nlohmann::json body) {
  const std::string reason = strField(body, "reason");
  auto act = [&](irc::Conn& c) { c.disconnectNow(reason); };
  co_return co_await withConn(app, body, act);
}

asio::awaitable<ApiAnswer> apiReconnect(App& app, nlohmann::json body) {
  auto act = [](irc::Conn& c) { c.reconnectNow(); };
  co_return co_await withConn(app, body, act);
}

asio::awaitable<ApiAnswer> apiRemoveConn(App& app, nlohmann::json body) {
  const std::string cid = strField(body, "cid");
  // The cid goes straight to removeConn without the lookup that withConn does.
  auto remove = [&] { app.removeConn(cid); };
  co_await app.onNetwork(remove);
  co_return std::nullopt;
}

asio::awaitable<ApiAnswer> apiInput(App& app, nlohmann::json body) {
  const std::string key = strField(body, "key"), text = strField(body, "text");
  auto act = [&](irc::Conn& c) { commands::input(c, key, text); };
  co_return co_await withConn(app, body, act);
}

// Drops the lines typed in a window that still wait for the connection's pace.
asio::awaitable<ApiAnswer> apiCancelSends(App& app, nlohmann::json body) {
  const std::string key = strField(body, "key");
  auto act = [&](irc::Conn& c) { c.cancelSends(key); };
  co_return co_await withConn(app, body, act);
}

asio::awaitable<ApiAnswer> apiTyping(App& app, nlohmann::json body) {
  const std::string key = strField(body, "key"), state = strField(body, "state");
  auto act = [&](irc::Conn& c) { c.sendTyping(key, state); };
  co_return co_await withConn(app, body, act);
}

asio::awaitable<ApiAnswer> apiActive(App& app, nlohmann::json body) {
  const std::string key = strField(body, "key");
  auto act = [&](irc::Conn& c) { c.setActive(key); };
  co_return co_await withConn(app, body, act);
}

// chathistory: "load older" for a window; its lines come as a replay event.
asio::awaitable<ApiAnswer> apiOlder(App& app, nlohmann::json body) {
  const std::string key = strField(body, "key");
  std::optional<int64_t> before;
  // A float or string "before" is ignored and leaves the request unbounded.
  if (auto it = body.find("before"); it != body.end() && it->is_number_integer()) before = it->get<int64_t>();
  // Preset so that when cid names nothing and act never runs, this is the answer. Otherwise
  // loadOlder's result replaces it, and an empty optional means success.
  std::optional<std::string> error = "Not connected to server";
  auto act = [&](irc::Conn& c) { error = irc::loadOlder(c, key, before); };
  // withConn's own answer is discarded; the answer comes from error alone.
  co_await withConn(app, body, act);
  if (error) co_return nlohmann::json{{"error", *error}};
  co_return std::nullopt;
}

asio::awaitable<ApiAnswer> apiCloseWin(App& app, nlohmann::json body) {
  const std::string key = strField(body, "key");
  auto act = [&](irc::Conn& c) { c.closeWindow(key); };
  co_return co_await withConn(app, body, act);
}

}  // namespace vesk::app
