#pragma once
// One real Conn talking to a scripted fake server over loopback, with its events captured.
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "config/store.h"
#include "irc/conn.h"
#include "support/event_capture.h"
#include "support/fake_irc_server.h"
#include "support/on_net.h"
#include "support/temp_dir.h"

namespace vesk::test {

// (kind, text) of one window line, for comparing whole windows.
using KindText = std::pair<std::string, std::string>;
using Lines = std::vector<KindText>;

// Production timings, except that the after-welcome work does not wait long for an end of MOTD
// the scripted server never sends, and that outgoing lines are not paced.
irc::Timings harnessTimings();

class ConnHarness {
 public:
  // `net` gets host 127.0.0.1 and the fake server's port; `settings` may adjust the stored settings.
  explicit ConnHarness(config::Network net = {},
                       const std::function<void(config::Settings&)>& settings = nullptr,
                       irc::Timings timings = harnessTimings(), dcc::DccTimings dccTimings = {},
                       std::string extraCaPem = {});
  ~ConnHarness();

  // Connect and accept; returns the opening burst lines up to and including USER.
  std::vector<std::string> connect();
  // connect(), answer CAP LS with `caps` and send the welcome for `nick`; waits until registered.
  void registerAs(const std::string& nick = "me", const std::string& caps = "");
  // Sends server lines and waits until the client has handled them (a PING/PONG round trip).
  void feed(const std::vector<std::string>& lines);
  // Whether the client has sent a line satisfying pred, at any time so far or within the time-out
  // (unlike FakeIrcServer::waitFor, earlier lines count too). Returns the first such line.
  std::optional<std::string> sent(const std::function<bool(const std::string&)>& pred,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::optional<std::string> sentLine(const std::string& line,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return sent([&](const std::string& l) { return l == line; }, timeout);
  }
  // Runs f with the connection on the network thread, and waits for it.
  template <typename F>
  auto onNet(F f) {
    return test::onNet(app->io, [&] { return f(*conn); });
  }
  // Texts of the lines in a window.
  std::vector<std::string> texts(const std::string& key);
  Lines kindTexts(const std::string& key);

  TempDir dir;
  FakeIrcServer server;
  std::unique_ptr<config::Store> store;
  std::unique_ptr<app::App> app;
  std::unique_ptr<EventCapture> events;
  std::shared_ptr<irc::Conn> conn;

 private:
  int syncs_ = 0;
};

}  // namespace vesk::test
