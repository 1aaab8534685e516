// Endpoints that reach the desktop: folders, addresses, the window and the exit.
#include "app/api_handlers.h"
#include "app/app.h"
#include "desktop/desktop.h"

namespace vesk::app {

ApiAnswer apiOpenLogs(App& app, const nlohmann::json&) {
  const auto dir = app.dataDir() / "logs";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  desktop::openURL(dir.string());
  return nlohmann::json{{"path", dir.string()}};
}

// Only web addresses: anything else could start a program or open a local file.
ApiAnswer apiOpenURL(App&, const nlohmann::json& body) {
  const std::string url = strField(body, "url");
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) desktop::openURL(url);
  return std::nullopt;
}

ApiAnswer apiExit(App& app, const nlohmann::json&) {
  app.Shutdown();  // answers at once; the process ends after this answer is written
  return std::nullopt;
}

ApiAnswer apiTitle(App&, const nlohmann::json& body) {
  desktop::setWindowTitle(strField(body, "title"));
  return std::nullopt;
}

ApiAnswer apiFlash(App&, const nlohmann::json&) {
  desktop::flashWindow();
  return std::nullopt;
}

}  // namespace vesk::app
