#include "app/idle_watcher.h"

#include "app/app.h"

namespace vesk::app {

void watchIdle(App& app, IdleRule rule) {
  while (!app.done.waitFor(rule.every)) {
    if (app.hub.idleFor() > rule.limit) {
      app.Shutdown();
      return;
    }
  }
}

}  // namespace vesk::app
