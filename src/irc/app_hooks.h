#pragma once
// What a connection's commands ask of the application. Implemented by the application object;
// called on the network thread; none of them waits.
#include <functional>
#include <optional>
#include <string>

#include "config/config.h"

namespace vesk::irc {

class Conn;
class DccSide;

class AppHooks {
 public:
  virtual ~AppHooks() = default;
  // Applies a settings change on the job thread (the save waits on the disk), then
  // announces the new configuration; with `friends`, every friends watch is refreshed after.
  virtual void changeSettings(std::function<void(config::Settings&)> change, bool friends) = 0;
  // Remembers (or, with none, forgets) a host's STS policy; saved on the job thread.
  virtual void saveStsPolicy(const std::string& host, std::optional<config::StsPolicy> policy) = 0;
  // A new connection for the record, connected on its own task.
  virtual void connectNew(const config::Network& net) = 0;
  // The connection `id` now uses this record (its display name may have changed).
  virtual void noteNetwork(const std::string& id, const config::Network& net) = 0;
  // The DCC transfers and chats.
  virtual DccSide& dccSide() = 0;
  // Runs a typed line (a command or text) as if typed in window `key`; on the network thread.
  virtual void runInput(Conn& c, const std::string& key, const std::string& line) = 0;
};

}  // namespace vesk::irc
