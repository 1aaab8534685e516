// The one current Config behind the configuration lock, mirrored to "config.json".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "config/config.h"

namespace vesk::config {

class Store {
 public:
  explicit Store(std::filesystem::path dataDir);

  // Reads "config.json" (defaults when missing or unreadable), migrates it and saves it back.
  // An unreadable file is first renamed aside so that nothing the user wrote is lost.
  void loadConfig();

  Config getConfig() const;
  Settings getSettings() const;
  std::shared_ptr<const Settings> settings() const;
  std::shared_ptr<const Config> snapshot() const;

  // Replaces the whole record and saves it; no defaults or migrations.
  void setConfig(Config c);

  // Runs `change` on the stored settings under the lock, then saves.
  void updateSettings(const std::function<void(Settings&)>& change);

  const std::filesystem::path& dataDir() const;
  std::filesystem::path configPath() const;

  // Where an unreadable "config.json" was moved by loadConfig, if it was.
  std::optional<std::filesystem::path> setAside() const;

 private:
  void saveConfigLocked();
  void writeLocked(const std::string& text);

  const std::filesystem::path dataDir_;
  mutable std::mutex mu_;  // the configuration lock
  Config cfg_;
  std::optional<std::filesystem::path> setAside_;
};

// The posted record of the "config" endpoint: every field starts empty, a missing key stays
// empty, a null list is empty. nullopt when it is not an object or any value has a wrong type.
std::optional<Config> configFromPosted(const nlohmann::json& j);

// Lays the Network keys present in `net` over `n`; a value of the wrong type is skipped, the
// other fields still apply. A `net` that is not an object changes nothing.
void overlayNetwork(Network& n, const nlohmann::json& net);

// Two-space JSON of the record, keys in file order.
std::string serializeConfig(const Config& c);

}  // namespace vesk::config
