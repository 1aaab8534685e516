// Endpoints of the configuration, the default menus and the scripts' key-value file. Files are
// read and written on the job thread; connections change on the network thread.
#include <fmt/format.h>

#include "app/api_handlers.h"
#include "app/app.h"
#include "config/defaults.h"
#include "config/kv_store.h"
#include "config/store.h"
#include "config/sts_policies.h"
#include "irc/conn.h"

namespace vesk::app {

asio::awaitable<ApiAnswer> apiConfig(App& app, nlohmann::json body) {
  auto it = body.find("config");
  if (it != body.end()) {
    if (auto posted = config::configFromPosted(*it)) {
      // The same rule as connecting (0 stands for the default port there): nothing is saved
      // that could never be dialled.
      for (const auto& net : posted->Networks)
        if (net.Port < 0 || net.Port > 65535)
          co_return nlohmann::json{{"error", fmt::format("Invalid port {} for {}: use a number from 1 to 65535",
                                                         net.Port, config::displayName(net))}};
      for (const auto& net : posted->Networks)
        if (!net.KeyFile.empty() && net.CertFile.empty())
          co_return nlohmann::json{{"error", fmt::format("The key file of {} needs its certificate file",
                                                         config::displayName(net))}};
      // Answered once the file is written: a page that reloads reads what it saved.
      // On the job thread, where policies learnt meanwhile are saved too: none is lost.
      auto save = [&app, &posted] {
        config::keepPolicies(*posted, *app.store.snapshot());
        app.store.setConfig(*posted);
      };
      co_await app.onJobs(save);
      auto apply = [&app, &posted] {
        for (auto& c : app.connList()) {
          for (const auto& net : posted->Networks) {
            if (net.ID.empty() || net.ID != c->Net.ID) continue;
            c->Net = net;
            c->status().Name = config::displayName(net);
            c->emitWin(c->status(), false);
            c->emitConn();
            app.noteNetwork(c->ID, net);
          }
        }
        app.emitConfig();
        app.refreshNotify();
      };
      co_await app.onNetwork(apply);
    }
  }
  co_return nlohmann::json(app.store.getConfig());
}

asio::awaitable<ApiAnswer> apiDefaultPopups(App&, nlohmann::json) {
  const auto p = config::defaultPopups();
  co_return nlohmann::json{{"nicklist", p.Nicklist}, {"channel", p.Channel}, {"query", p.Query}, {"status", p.Status}};
}

asio::awaitable<ApiAnswer> apiKvGet(App& app, nlohmann::json) {
  nlohmann::json data;
  auto read = [&] { data = config::kvRead(app.dataDir()); };
  co_await app.onJobs(read);
  co_return nlohmann::json{{"data", std::move(data)}};
}

asio::awaitable<ApiAnswer> apiKvSet(App& app, nlohmann::json body) {
  auto it = body.find("data");
  nlohmann::json data = it == body.end() ? nlohmann::json(nullptr) : std::move(*it);
  auto write = [&] { config::kvWrite(app.dataDir(), data); };
  co_await app.onJobs(write);
  co_return std::nullopt;
}

}  // namespace vesk::app
