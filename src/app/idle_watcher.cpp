/*
 * Runs a detached coroutine on the App's io_context that wakes every rule.every and calls
 * App::Shutdown once the hub reports more idle time than rule.limit.
 */
#include "app/idle_watcher.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>

#include "app/app.h"
#include "net/await.h"

namespace vesk::app {

namespace {

asio::awaitable<void> idleLoop(App& app, IdleRule rule) {
  asio::steady_timer timer(app.io);
  while (!app.done.closed()) {
    timer.expires_after(rule.every);
    auto [ec] = co_await timer.async_wait(net::kAwait);
    if (ec) co_return;  // the network thread is stopping
    // Strictly greater: an idle time exactly equal to the limit waits one more tick.
    if (app.hub.idleFor() > rule.limit) {
      app.Shutdown();
      co_return;
    }
  }
}

}  // namespace

void watchIdle(App& app, IdleRule rule) { asio::co_spawn(app.io, idleLoop(app, rule), asio::detached); }

}  // namespace vesk::app
