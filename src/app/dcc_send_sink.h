#pragma once
// Where the file part of "/api/dccsend" goes, piece by piece as it arrives: a new folder under
// "dcc-out" of the data folder, the file under its safe name; then the send is started.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk::app {

class App;

struct DccSendSink {
  // A file part begins; false refuses it (its bytes are then dropped).
  std::function<bool(const std::string& fileName)> open;
  // The next bytes of that part; false stops the request (a write failed).
  std::function<bool(std::string_view bytes)> write;
  // The part ended (complete) or the request broke off (not complete).
  std::function<void(bool complete)> close;
  // The whole form was read: starts the send when it can, and gives the answer.
  std::function<nlohmann::json(const std::string& cid, const std::string& nick, bool sawFile)> finish;
};

// One sink per request.
DccSendSink dccSendSink(App& app);

}  // namespace vesk::app
