// The one current Config behind the configuration lock, mirrored to "config.json".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/atomic_file.h"
#include "config/config.h"

namespace vesk::config {

// Readers take the published record, an immutable snapshot, without waiting for any save:
// the readers' lock is held only to swap or copy the pointer. Changes are serialised by their
// own lock, which is also held through the save, so the file ends with the newest record.
class Store {
 public:
  // Writes `text` in place of the file; false when it failed. Tests hold or fail it.
  using FileWriter = std::function<bool(const std::filesystem::path&, std::string_view text)>;

  explicit Store(std::filesystem::path dataDir, FileWriter write = writeFileAtomic);

  // Reads "config.json" (defaults when missing or unreadable), migrates it and saves it back.
  // An unreadable file is first renamed aside so that nothing the user wrote is lost.
  void loadConfig();

  // The current record; never null (an empty record before loadConfig). It never changes:
  // a change publishes a new one.
  std::shared_ptr<const Config> snapshot() const;
  std::shared_ptr<const Settings> settings() const;

  // A copy of the whole record, for answers that send it out.
  Config getConfig() const;

  // Replaces the whole record and saves it; no defaults or migrations.
  void setConfig(Config c);

  // Runs `change` on a copy of the current settings, publishes the result and saves it. Changes
  // follow one another, so a concurrent change is never lost.
  void updateSettings(const std::function<void(Settings&)>& change);
  // The same for the whole record.
  void updateConfig(const std::function<void(Config&)>& change);

  const std::filesystem::path& dataDir() const;
  std::filesystem::path configPath() const;

  // Where an unreadable "config.json" was moved by loadConfig, if it was.
  std::optional<std::filesystem::path> setAside() const;

 private:
  // Caller holds writeMu_.
  void publishAndSaveLocked(std::shared_ptr<const Config> c, bool save = true);

  const std::filesystem::path dataDir_;
  const FileWriter write_;
  std::mutex writeMu_;     // serialises changes and their saves; taken before mu_
  mutable std::mutex mu_;  // the readers' lock: guards cfg_ and setAside_
  std::shared_ptr<const Config> cfg_;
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
