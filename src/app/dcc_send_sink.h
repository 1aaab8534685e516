#pragma once
// Where the file part of "/api/dccsend" goes, piece by piece as it arrives. DCC fills
// this in: store the file under "dcc-out" and start the send. Until then the bytes are dropped.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vesk::app {

class App;

struct DccSendSink {
  // A file part begins; false refuses it (its bytes are then dropped).
  std::function<bool(const std::string& fileName)> open;
  // The next bytes of that part; false stops the request (a write failed).
  std::function<bool(std::string_view bytes)> write;
  // The part ended (complete) or the request broke off (not complete).
  std::function<void(bool complete)> close;
};

// One sink per request.
DccSendSink dccSendSink(App& app);

}  // namespace vesk::app
