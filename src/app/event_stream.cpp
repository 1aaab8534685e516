#include "app/event_stream.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>

#include "app/app.h"
#include "app/http_conn.h"
#include "app/http_server.h"
#include "net/await.h"

namespace vesk::app {

namespace {

using net::kAwait;
constexpr auto kLastChunkDeadline = std::chrono::milliseconds(1000);

void appendEvent(std::string& out, const std::string& json) {
  out += "data: ";
  out += json;
  out += "\n\n";
}

// What the writer waits on: its timer is cancelled by a push, the page going away or a stop.
struct StreamState {
  explicit StreamState(asio::any_io_executor ex) : wake(ex) {}
  asio::steady_timer wake;
  bool gone = false;
};

// The page's queue is released on every way out of the stream.
struct Registration {
  explicit Registration(events::Hub& h) : hub(h), queue(h.add()) {}
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { hub.remove(queue); }
  events::Hub& hub;
  events::ClientPtr queue;
};

// A page never sends anything on its stream; a read ends only when it goes away.
asio::awaitable<void> watchClose(std::shared_ptr<HttpConn> conn, std::shared_ptr<StreamState> state) {
  char scratch[512];
  for (;;) {
    auto [ec, n] = co_await conn->socket.async_read_some(asio::buffer(scratch), kAwait);
    if (ec) break;
  }
  state->gone = true;
  state->wake.cancel();
}

}  // namespace

asio::awaitable<void> serveEventStream(HttpServer& server, std::shared_ptr<HttpConn> conn, unsigned version) {
  App& app = server.app();
  const auto& opts = server.options();
  auto ex = conn->socket.get_executor();
  auto state = std::make_shared<StreamState>(ex);
  std::weak_ptr<StreamState> weak = state;
  auto wake = [weak] {
    if (auto s = weak.lock()) s->wake.cancel();
  };

  // Register first: nothing emitted while the snapshot is built can be lost.
  Registration reg(app.hub);
  reg.queue->setWaker([ex, wake] { asio::post(ex, wake); });
  conn->interrupt = wake;
  conn->setPhase(Phase::Streaming);

  http::response<http::empty_body> head{http::status::ok, version};
  head.set(http::field::content_type, "text/event-stream");
  head.set(http::field::cache_control, "no-cache");
  const bool chunked = version >= 11;
  if (chunked) {
    head.chunked(true);
  } else {
    head.keep_alive(false);
  }
  std::string batch;
  // Built where the connections live; the stream's thread only writes it.
  auto build = [&app] { return app.snapshotText(); };
  std::string snapshot = co_await app.onNetwork(build);
  appendEvent(batch, snapshot);

  auto send = [&](const std::string& bytes) -> asio::awaitable<bool> {
    conn->arm(opts.ioTimeout);
    auto [ec, n] = chunked ? co_await asio::async_write(conn->socket, http::make_chunk(asio::buffer(bytes)), kAwait)
                           : co_await asio::async_write(conn->socket, asio::buffer(bytes), kAwait);
    conn->disarm();
    co_return !ec;
  };

  conn->arm(opts.ioTimeout);
  http::response_serializer<http::empty_body> sr{head};
  auto [hec, hn] = co_await http::async_write_header(conn->socket, sr, kAwait);
  conn->disarm();
  bool ok = !hec && co_await send(batch);
  if (ok) asio::co_spawn(ex, watchClose(conn, state), asio::detached);

  auto nextPing = Clock::now() + opts.pingInterval;
  std::vector<events::Event> taken;
  while (ok && !state->gone && !server.stopping()) {
    batch.clear();
    taken.clear();
    // One lock for everything waiting: the network thread pushes into the same queue.
    if (const size_t n = reg.queue->tryPopMany(taken, kStreamBatch + 1); n > 0) {
      for (const auto& ev : taken) appendEvent(batch, *ev);
      taken.clear();  // let go of the events before the write waits
      ok = co_await send(batch);
      if (ok && n <= kStreamBatch && !state->gone) {
        // Not armed for pushes meanwhile: the network thread posts no wake-ups during the gap.
        state->wake.expires_after(kStreamGap);
        co_await state->wake.async_wait(kAwait);
      }
      continue;
    }
    if (reg.queue->closed()) break;  // dropped as too slow, after what it held
    if (Clock::now() >= nextPing) {
      static const std::string kPing = ": ping\n\n";
      ok = co_await send(kPing);
      nextPing += opts.pingInterval;
      if (nextPing <= Clock::now()) nextPing = Clock::now() + opts.pingInterval;
      continue;
    }
    if (!reg.queue->armWake()) continue;
    state->wake.expires_at(nextPing);
    co_await state->wake.async_wait(kAwait);
  }
  conn->interrupt = nullptr;
  if (ok && !state->gone && chunked) {
    // End the stream properly so the page's event source reconnects at once.
    conn->arm(kLastChunkDeadline);
    co_await asio::async_write(conn->socket, http::make_chunk_last(), kAwait);
    conn->disarm();
  }
  conn->close();
}

}  // namespace vesk::app
