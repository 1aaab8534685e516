// Endpoints of the configuration, the default menus and the scripts' key-value file.
#include "app/api_handlers.h"
#include "app/app.h"
#include "config/defaults.h"
#include "config/kv_store.h"
#include "config/store.h"
#include "irc/conn.h"

namespace vesk::app {

ApiAnswer apiConfig(App& app, const nlohmann::json& body) {
  auto it = body.find("config");
  if (it != body.end()) {
    if (auto posted = config::configFromPosted(*it)) {
      app.store.setConfig(*posted);
      for (auto& c : app.connList()) {
        std::optional<config::Network> changed;
        {
          std::lock_guard lk(c->mu);
          for (const auto& net : posted->Networks) {
            if (net.ID.empty() || net.ID != c->Net.ID) continue;
            c->Net = net;
            c->status().Name = config::displayName(net);
            c->emitWin(c->status(), false);
            c->emitConn();
            changed = net;
          }
        }
        // App's copy of the name, under App's lock only (never both locks at once).
        if (changed) app.noteNetwork(c->ID, *changed);
      }
      app.emitConfig();
      app.refreshNotify();
    }
  }
  return nlohmann::json(app.store.getConfig());
}

ApiAnswer apiDefaultPopups(App&, const nlohmann::json&) {
  const auto p = config::defaultPopups();
  return nlohmann::json{{"nicklist", p.Nicklist}, {"channel", p.Channel}, {"query", p.Query}, {"status", p.Status}};
}

ApiAnswer apiKvGet(App& app, const nlohmann::json&) {
  return nlohmann::json{{"data", config::kvRead(app.dataDir())}};
}

ApiAnswer apiKvSet(App& app, const nlohmann::json& body) {
  auto it = body.find("data");
  config::kvWrite(app.dataDir(), it == body.end() ? nlohmann::json(nullptr) : *it);
  return std::nullopt;
}

}  // namespace vesk::app
