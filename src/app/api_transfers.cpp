// Transfer and file-sharing endpoints. Answers to offers and cancels run on the network thread,
// where every DCC state change happens; folders are made on the job thread.
#include "app/api_handlers.h"
#include "app/app.h"
#include "dcc/negotiate.h"
#include "dcc/transfer.h"
#include "desktop/desktop.h"
#include "events/events.h"

namespace vesk::app {

asio::awaitable<ApiAnswer> apiDccAccept(App& app, nlohmann::json body) {
  const std::string id = strField(body, "id");
  auto answer = [&] { dcc::dccAccept(app.dcc, id); };
  co_await app.onNetwork(answer);
  co_return std::nullopt;
}

asio::awaitable<ApiAnswer> apiDccDecline(App& app, nlohmann::json body) {
  const std::string id = strField(body, "id");
  auto answer = [&] { dcc::dccDecline(app.dcc, id); };
  co_await app.onNetwork(answer);
  co_return std::nullopt;
}

asio::awaitable<ApiAnswer> apiDccCancel(App& app, nlohmann::json body) {
  const std::string id = strField(body, "id");
  auto answer = [&] { dcc::dccCancel(app.dcc, id); };
  co_await app.onNetwork(answer);
  co_return std::nullopt;
}

asio::awaitable<ApiAnswer> apiDccOpen(App& app, nlohmann::json body) {
  const bool folder = boolField(body, "folder");
  // The path to show, read where the record changes.
  const std::string id = strField(body, "id");
  auto find = [&]() -> std::string {
    auto d = app.dcc.dccGet(id);
    if (!d) return {};
    std::string path;
    {
      std::lock_guard lk(d->mu);
      path = d->Path;
    }
    if (path.empty()) return {};
    const auto p = dcc::fsPath(path);
    // A received program or script is shown in its folder, never started from here.
    const bool file = d->Kind == "get" && !folder && !dcc::isDangerous(d->File);
    return dcc::utf8(file ? p : p.parent_path());
  };
  const std::string target = co_await app.onNetwork(find);
  if (!target.empty()) desktop::openURL(target);
  co_return std::nullopt;
}

asio::awaitable<ApiAnswer> apiDccClear(App& app, nlohmann::json) {
  auto clear = [&app] { app.dcc.clear(); };
  co_await app.onNetwork(clear);
  co_return std::nullopt;
}

asio::awaitable<ApiAnswer> apiDccFolder(App& app, nlohmann::json) {
  const auto dir = dcc::dccDownloadDir(app.dcc);
  auto make = [&dir] {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
  };
  co_await app.onJobs(make);
  desktop::openURL(dcc::utf8(dir));
  co_return nlohmann::json{{"path", dcc::utf8(dir)}};
}

}  // namespace vesk::app
