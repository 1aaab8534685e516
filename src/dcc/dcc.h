#pragma once
// One DCC transfer or chat (DCC) and the application-wide table of them (Registry).
// Every state change, socket operation and timer of DCC runs on the network thread; other
// threads post there. Locks: the registry's mu, then a record's mu.
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/job_queue.h"
#include "dcc/timings.h"
#include "model/kinds.h"
#include "net/asio.h"

namespace vesk::events {
class Hub;
}
namespace vesk::config {
class Store;
}
namespace vesk::irc {
class Conn;
}

namespace vesk::dcc {

using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct ChatOut;  // chat.cpp: the chat's outgoing queue

struct DCC {
  std::mutex mu;  // guards the fields from Path on
  // Fixed once the record is in the registry; read without the lock.
  std::string ID, Kind, CID, Nick, File;
  bool Incoming = false;

  std::string Path;
  int64_t Size = -1;
  int64_t Done = 0;
  std::string IP;
  int Port = 0;
  std::string Token;
  bool Passive = false;
  std::string State, Err;
  std::chrono::system_clock::time_point Started{}, Ended{};
  Clock::time_point startedAt{};  // the same moment on the steady clock, for the speed
  std::shared_ptr<tcp::socket> nc;
  std::shared_ptr<tcp::acceptor> ln;
  Clock::time_point lastEmit{};
  double speed = 0;
  std::string winKey;
  uint64_t gen = 0;  // raised by every state change; a timer armed in one state checks it
  std::shared_ptr<ChatOut> chat;
};

using DccPtr = std::shared_ptr<DCC>;

bool isFinal(const std::string& state);

struct DccEnv {
  asio::io_context& io;
  events::Hub& hub;
  config::Store& store;
  DccTimings timings;
  std::function<std::shared_ptr<irc::Conn>(const std::string&)> conn;  // none when gone
  // What-is-my-IP services, asked in this order.
  std::vector<std::string> ipServices = {"https://api.ipify.org/", "https://icanhazip.com/"};
};

class Registry {
 public:
  explicit Registry(DccEnv env);
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  DccEnv env;

  std::mutex mu;  // guards the three below
  std::map<std::string, DccPtr> items;
  int64_t seq = 0;
  std::string extIP;

  // Gives the record its id, stores and emits it.
  DccPtr dccNew(DccPtr d);
  DccPtr dccGet(const std::string& id);
  nlohmann::json dccList();
  void dccEmit(const DccPtr& d, bool force);
  // Final states also close the record's data connection and listener. Network thread only.
  void dccSetState(const DccPtr& d, const std::string& state, const std::string& err);
  // A line in the active window of the record's connection; nothing when it is gone.
  void dccLine(const DccPtr& d, LineKind kind, const std::string& text);
  DccPtr dccFindToken(const std::string& cid, const std::string& nick, const std::string& token,
                      const std::string& kind);
  // Incoming offers not yet answered: from nick on that connection, and from anyone.
  std::pair<size_t, size_t> dccPendingOffers(const std::string& cid, const std::string& nick);
  // The 180 s expiry of an incoming offer.
  void dccExpireLater(const DccPtr& d);
  // Removes finished records and publishes the rest ("dccall").
  void clear();
  // Runs fn on the network thread after delay while the record has not changed state since.
  void later(const DccPtr& d, std::chrono::milliseconds delay, std::function<void(const DccPtr&)> fn);
  // Runs fn on the network thread (the place of every state change).
  void post(std::function<void()> fn);

  std::filesystem::path dataDir() const;

  // Last, so its remaining jobs run while everything above still exists.
  JobQueue disk;  // every DCC file open, write, read and delete
};

nlohmann::json info(DCC& d);

// Byte counts as the user reads them ("%d B", "%.1f KB", "%.1f MB", "%.2f GB").
std::string fmtBytes(int64_t n);
// Six decimal digits, 100000 to 999999.
std::string randToken();
// Twelve lower-case hex digits.
std::string randID();

}  // namespace vesk::dcc
