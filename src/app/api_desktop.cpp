// Endpoints that reach the desktop: folders, addresses, the window and the exit.
#include "app/api_handlers.h"
#include "app/app.h"
#include "desktop/desktop.h"

namespace vesk::app {

asio::awaitable<ApiAnswer> apiOpenLogs(App& app, nlohmann::json) {
  const auto dir = app.dataDir() / "logs";
  auto make = [&dir] {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
  };
  co_await app.onJobs(make);
  desktop::openURL(dir.string());
  co_return nlohmann::json{{"path", dir.string()}};
}

// Only web addresses: anything else could start a program or open a local file.
asio::awaitable<ApiAnswer> apiOpenURL(App&, nlohmann::json body) {
  const std::string url = strField(body, "url");
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) desktop::openURL(url);
  co_return std::nullopt;
}

asio::awaitable<ApiAnswer> apiExit(App& app, nlohmann::json) {
  app.Shutdown();  // answers at once; the process ends after this answer is written
  co_return std::nullopt;
}

asio::awaitable<ApiAnswer> apiTitle(App&, nlohmann::json body) {
  desktop::setWindowTitle(strField(body, "title"));
  co_return std::nullopt;
}

asio::awaitable<ApiAnswer> apiFlash(App&, nlohmann::json) {
  desktop::flashWindow();
  co_return std::nullopt;
}

}  // namespace vesk::app
