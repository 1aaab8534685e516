#include "app/event_stream.h"

#include <httplib.h>

#include "app/app.h"
#include "app/token.h"

namespace vesk::app {

namespace {

// The page's queue is released on every way out of the stream.
struct StreamClient {
  explicit StreamClient(events::Hub& h) : hub(h), queue(h.add()) {}
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;
  ~StreamClient() { hub.remove(queue); }
  events::Hub& hub;
  events::ClientPtr queue;
  std::string first;
};

void appendEvent(std::string& out, const std::string& json) {
  out += "data: ";
  out += json;
  out += "\n\n";
}

// How often a waiting stream looks whether its page is still there.
constexpr auto kLivenessCheck = std::chrono::milliseconds(250);

}  // namespace

void serveEventStream(App& app, const httplib::Request& req, httplib::Response& res,
                      std::chrono::milliseconds pingInterval) {
  if (!tokenEquals(req.get_param_value("t"), app.token)) {
    res.status = 403;
    res.set_content("forbidden\n", "text/plain");
    return;
  }
  res.set_header("Cache-Control", "no-cache");
  // Register first: nothing emitted while the snapshot is built can be lost.
  auto client = std::make_shared<StreamClient>(app.hub);
  auto snap = events::Hub::serialize(app.snapshot());
  appendEvent(client->first, snap.value_or("{}"));

  res.set_chunked_content_provider(
      "text/event-stream",
      [&app, client, pingInterval](size_t, httplib::DataSink& sink) {
        if (!sink.write(client->first.data(), client->first.size())) return false;
        client->first.clear();
        auto nextPing = std::chrono::steady_clock::now() + pingInterval;
        std::string buf;
        while (!app.done.closed()) {
          auto now = std::chrono::steady_clock::now();
          if (now >= nextPing) {
            static const std::string ping = ": ping\n\n";
            if (!sink.write(ping.data(), ping.size())) return false;
            nextPing += pingInterval;
            continue;
          }
          auto ev = client->queue->popUntil(std::min(nextPing, now + kLivenessCheck));
          if (!ev) {
            if (client->queue->closed()) break;  // dropped as too slow
            if (!sink.is_writable()) return false;
            continue;
          }
          buf.clear();
          appendEvent(buf, **ev);
          for (size_t i = 0; i < kStreamBatch; ++i) {
            auto more = client->queue->tryPop();
            if (!more) break;
            appendEvent(buf, **more);
          }
          if (!sink.write(buf.data(), buf.size())) return false;
        }
        sink.done();
        return true;
      },
      [client](bool) {});
}

}  // namespace vesk::app
