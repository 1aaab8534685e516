// Endpoints that drive one connection. A cid that names nothing does nothing.
#include <fmt/format.h>

#include "app/api_handlers.h"
#include "app/app.h"
#include "commands/input.h"
#include "config/store.h"
#include "irc/conn.h"

namespace vesk::app {

ApiAnswer apiConnect(App& app, const nlohmann::json& body) {
  config::Network net;
  const std::string netId = strField(body, "netId");
  if (!netId.empty()) {
    for (const auto& saved : app.store.getConfig().Networks)
      if (saved.ID == netId) net = saved;  // the last one with that id wins
  }
  if (auto it = body.find("net"); it != body.end()) config::overlayNetwork(net, *it);
  if (net.Host.empty()) return nlohmann::json{{"error", "No server host given"}};
  if (net.Port == 0) net.Port = 6667;
  if (net.Port < 0 || net.Port > 65535)
    return nlohmann::json{{"error", fmt::format("Invalid port {}: use a number from 1 to 65535", net.Port)}};
  if (net.Name.empty()) net.Name = net.Host;
  auto c = app.connectNetwork(net, boolField(body, "newWindow"));
  return nlohmann::json{{"cid", c->ID}};
}

ApiAnswer apiDisconnect(App& app, const nlohmann::json& body) {
  if (auto c = app.conn(strField(body, "cid"))) c->Disconnect(strField(body, "reason"));
  return std::nullopt;
}

ApiAnswer apiReconnect(App& app, const nlohmann::json& body) {
  if (auto c = app.conn(strField(body, "cid"))) c->Reconnect();
  return std::nullopt;
}

ApiAnswer apiRemoveConn(App& app, const nlohmann::json& body) {
  app.removeConn(strField(body, "cid"));
  return std::nullopt;
}

ApiAnswer apiInput(App& app, const nlohmann::json& body) {
  if (auto c = app.conn(strField(body, "cid"))) commands::input(*c, strField(body, "key"), strField(body, "text"));
  return std::nullopt;
}

ApiAnswer apiTyping(App& app, const nlohmann::json& body) {
  if (auto c = app.conn(strField(body, "cid"))) {
    std::lock_guard lk(c->mu);
    c->sendTyping(strField(body, "key"), strField(body, "state"));
  }
  return std::nullopt;
}

ApiAnswer apiActive(App& app, const nlohmann::json& body) {
  if (auto c = app.conn(strField(body, "cid"))) c->SetActive(strField(body, "key"));
  return std::nullopt;
}

ApiAnswer apiCloseWin(App& app, const nlohmann::json& body) {
  if (auto c = app.conn(strField(body, "cid"))) c->CloseWindow(strField(body, "key"));
  return std::nullopt;
}

}  // namespace vesk::app
