#pragma once
// What a connection needs from the process: the network thread, the event hub, the settings,
// and its timings (injectable so tests run the timed paths in milliseconds).
#include <chrono>
#include <string>

#include "irc/send_queue.h"
#include "net/asio.h"

namespace vesk::events {
class Hub;
}
namespace vesk::config {
class Store;
}
namespace vesk::history {
class Index;
}

namespace vesk::irc {

using namespace std::chrono_literals;

struct Timings {
  std::chrono::milliseconds dialLimit = 20s;
  std::chrono::milliseconds readDeadline = 300s;
  std::chrono::milliseconds writeDeadline = 15s;  // a write without progress for this ends the link
  std::chrono::milliseconds keepAlive = 30s;
  std::chrono::milliseconds reconnectStep = 5s;  // delays 1x, 2x, ... 12x this
  std::chrono::milliseconds reconnectPause = 1s;  // the "reconnect" request's pause
  std::chrono::milliseconds modeRefresh = 1s;
  std::chrono::milliseconds nickServDelay = 1500ms;
  std::chrono::milliseconds welcomeFallback = 10s;  // after-welcome work without an end of MOTD
  std::chrono::milliseconds quitClose = 700ms;
  std::chrono::milliseconds ctcpAnswerGap = 2s;  // one CTCP answer per this, whoever asks
  std::chrono::milliseconds ctcpShowDelay = 1500ms;  // replies gathered before one line shows
  std::chrono::milliseconds ctcpRepeatGap = 8s;  // the same reply again within this is dropped
  std::chrono::milliseconds serverSwitchPause = 800ms;  // between the QUIT and the new connection
  Pace pace;  // outgoing lines: burst and steady rate
};

class AppHooks;

struct ConnEnv {
  asio::io_context& io;
  events::Hub& hub;
  config::Store& store;
  Timings timings;
  AppHooks& app;
  history::Index* history = nullptr;  // where logged lines are indexed; none in most tests
  std::string extraCaPem;  // certificates trusted besides the system's (tests' own CA)
};

}  // namespace vesk::irc
