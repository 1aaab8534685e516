#pragma once
// DCC against a real peer: a registered connection whose DCC advertises 127.0.0.1 and listens
// on any free port, short time limits, and a peer on plain loopback sockets.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "dcc/dcc.h"
#include "support/conn_harness.h"

namespace vesk::test {

using namespace std::chrono_literals;

// One loopback TCP end, blocking with time limits: dials a port or listens on one.
class Peer {
 public:
  Peer() = default;
  ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool dial(int port);
  int listen();  // on 127.0.0.1, a free port; returns it
  bool accept(std::chrono::milliseconds timeout = 5s);
  bool send(std::string_view bytes);
  // Exactly n bytes, or what came before the peer closed or the time passed.
  std::string read(size_t n, std::chrono::milliseconds timeout = 5s);
  // Everything until the other side closes (or the time passes).
  std::string readToEnd(std::chrono::milliseconds timeout = 5s);
  bool closedByOther(std::chrono::milliseconds timeout = 5s);
  void close();
  bool connected() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  int listenFd_ = -1;
};

// Time limits in milliseconds where a test waits for them; production values elsewhere.
dcc::DccTimings shortDccTimings();

class DccSession {
 public:
  explicit DccSession(const std::function<void(config::Settings&)>& settings = nullptr,
                      dcc::DccTimings timings = shortDccTimings());

  // PRIVMSG from nick to us with the CTCP body; returns once the client has handled it.
  void ctcpFrom(const std::string& nick, const std::string& body);
  // The CTCP DCC line the client sent to nick ("DCC ..." without the delimiters).
  std::optional<std::string> sentCtcp(const std::string& nick, const std::string& prefix,
                                      std::chrono::milliseconds timeout = 5s);
  // Runs fn on the network thread and waits for it.
  void onNetwork(const std::function<void()>& fn);
  // The next "dcc" event for the record in this state (events before it are passed over).
  std::optional<nlohmann::json> waitState(const std::string& id, const std::string& state,
                                          std::chrono::milliseconds timeout = 5s);
  // The newest record of a kind in the table.
  std::optional<nlohmann::json> latest(const std::string& kind);
  nlohmann::json record(const std::string& id);
  dcc::Registry& reg() { return h.app->dcc; }
  std::filesystem::path downloads() const { return h.dir.path() / "downloads-test"; }

  ConnHarness h;
};

// The body's fields at blanks (no quoting), for reading our own offers.
std::vector<std::string> words(const std::string& body);

}  // namespace vesk::test
