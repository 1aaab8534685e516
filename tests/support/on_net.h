#pragma once
// How a test reads or changes what the network thread owns: it runs there, and the test waits.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <memory>
#include <type_traits>

namespace vesk::test {

// Runs f on the thread that runs `io` and returns its result (or throws its exception).
template <typename F>
auto onNet(boost::asio::io_context& io, F f) {
  // Posted inside a lambda: Asio takes a packaged_task itself for a completion token.
  auto task = std::make_shared<std::packaged_task<std::invoke_result_t<F&>()>>(std::move(f));
  auto done = task->get_future();
  boost::asio::post(io, [task] { (*task)(); });
  return done.get();
}

// Runs a coroutine (an endpoint, say) to its end on a context of the test's own. The context
// outlives the test: the thread that answers the coroutine may still be inside its post (waking
// this one) when run() returns, so destroying the context here would race with that wake-up.
template <typename Awaitable>
auto runAwaitable(Awaitable aw) {
  static thread_local boost::asio::io_context io;
  io.restart();
  auto done = boost::asio::co_spawn(io, std::move(aw), boost::asio::use_future);
  io.run();
  return done.get();
}

}  // namespace vesk::test
