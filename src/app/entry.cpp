#include "app/entry.h"

#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/data_dir.h"
#include "app/http_server.h"
#include "app/idle_watcher.h"
#include "app/options.h"
#include "app/slots.h"
#include "config/store.h"
#include "desktop/desktop.h"
#include "history/index.h"

namespace vesk::app {

void fatal(const std::string& message) {
  std::fflush(stdout);
  desktop::showFatalMessage(message);
  std::_Exit(1);
}

namespace {

// Reads every chat log into a new index. The logs stay as they are.
int reindex(const std::filesystem::path& dataDir) {
  history::Index index(dataDir);
  index.start(false);
  index.rebuild();
  index.waitIdle();
  std::printf("Indexed %lld lines from the chat logs into %s\n", static_cast<long long>(index.status().lines),
              index.file().string().c_str());
  return 0;
}

}  // namespace

int runMain(const std::vector<std::string>& args) {
  if (isEarlyExit(args)) return 3;
  ParsedOptions parsed = parseOptions(args);
  if (!parsed.run) {
    std::fputs(parsed.message.c_str(), parsed.status == 0 ? stdout : stderr);
    return parsed.status;
  }
  const Options& opt = parsed.options;

  const auto dataDir = chooseDataDir(opt.data);
  ensureDataDir(dataDir);
  if (opt.reindex) return reindex(dataDir);
  ClaimedSlot slot = claimSlot(dataDir);

  config::Store store(dataDir);
  store.loadConfig();

  std::unique_ptr<App> app;
  try {
    app = std::make_unique<App>(store);
  } catch (const std::exception& e) {
    fatal(std::string("Vesk could not start its interface: ") + e.what());
  }
  HttpServer server(*app);
  if (auto err = server.listen(); !err.empty()) fatal("Vesk could not start its interface: " + err);
  server.start();

  asio::post(app->io, [&app, &store] {
    for (const auto& net : store.getConfig().Networks)
      if (net.AutoConnect) app->connectNetwork(net, false);
  });

  if (opt.noWindow) {
    std::printf("Vesk running at %s\n", app->url().c_str());
    std::fflush(stdout);
  } else {
    desktop::WindowRequest window{app->url(), slot.profileDir, opt.browser,
                                  store.getConfig().settings.EdgeWindow};
    desktop::openWindow(window, {
        .closed = [&app] { app->Shutdown(); },
        .handedOver = nullptr,  // the idle watcher tells whether a page stays connected
        .failed =
            [url = app->url()](const std::string& why) {
              // Shown as -no-window shows it, so the user can still open the page by hand.
              std::fprintf(stderr, "Vesk could not open its window: %s\n", why.c_str());
              std::fflush(stderr);
              std::printf("Vesk running at %s\n", url.c_str());
              std::fflush(stdout);
            },
    });
    watchIdle(*app);
  }

  app->done.wait();
  // Answers in flight (the exit request's own) are written first; a stuck client holds this at
  // most the server's grace period (3 s).
  server.stop();
  slot.lock.release();
  std::fflush(stdout);
  std::fflush(stderr);
  // Connections, transfers and the server's threads end with the process.
  std::_Exit(0);
}

}  // namespace vesk::app
