// Transfer and file-sharing endpoints. Answers to offers and cancels run on the network thread,
// where every DCC state change happens; the request answers at once.
#include "app/api_handlers.h"
#include "app/app.h"
#include "dcc/negotiate.h"
#include "dcc/transfer.h"
#include "desktop/desktop.h"
#include "events/events.h"

namespace vesk::app {

ApiAnswer apiDccAccept(App& app, const nlohmann::json& body) {
  app.dcc.post([&app, id = strField(body, "id")] { dcc::dccAccept(app.dcc, id); });
  return std::nullopt;
}

ApiAnswer apiDccDecline(App& app, const nlohmann::json& body) {
  app.dcc.post([&app, id = strField(body, "id")] { dcc::dccDecline(app.dcc, id); });
  return std::nullopt;
}

ApiAnswer apiDccCancel(App& app, const nlohmann::json& body) {
  app.dcc.post([&app, id = strField(body, "id")] { dcc::dccCancel(app.dcc, id); });
  return std::nullopt;
}

ApiAnswer apiDccOpen(App& app, const nlohmann::json& body) {
  auto d = app.dcc.dccGet(strField(body, "id"));
  if (!d) return std::nullopt;
  std::string path;
  {
    std::lock_guard lk(d->mu);
    path = d->Path;
  }
  if (path.empty()) return std::nullopt;
  const auto p = dcc::fsPath(path);
  // A received program or script is shown in its folder, never started from here.
  const bool file = d->Kind == "get" && !boolField(body, "folder") && !dcc::isDangerous(d->File);
  desktop::openURL(dcc::utf8(file ? p : p.parent_path()));
  return std::nullopt;
}

ApiAnswer apiDccClear(App& app, const nlohmann::json&) {
  app.dcc.clear();
  return std::nullopt;
}

ApiAnswer apiDccFolder(App& app, const nlohmann::json&) {
  const auto dir = dcc::dccDownloadDir(app.dcc);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  desktop::openURL(dcc::utf8(dir));
  return nlohmann::json{{"path", dcc::utf8(dir)}};
}

ApiAnswer apiUploadTest(App&, const nlohmann::json&) {
  return nlohmann::json{{"ok", false}, {"error", "File sharing is not available in this build"}};
}

}  // namespace vesk::app
