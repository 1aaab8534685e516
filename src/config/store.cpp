#include "config/store.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "config/atomic_file.h"
#include "config/defaults.h"
#include "base/json_bounded.h"
#include "config/kv_store.h"
#include "config/migrate.h"
#include "config/sts_policies.h"

namespace vesk::config {
namespace fs = std::filesystem;

namespace {

struct Loaded {
  Config cfg;
  bool unreadable = false;
};

// The file laid over the defaults: present keys replace them at every level, "popupsVersion"
// counts as 0 when absent, and absent or null "networks" means the default networks.
Loaded readConfigFile(const fs::path& file, const Config& defaults) {
  Loaded out;
  std::error_code ec;
  const auto st = fs::symlink_status(file, ec);
  if (st.type() == fs::file_type::not_found) {
    out.cfg = defaults;
    return out;
  }
  const auto text = readWholeFile(file);
  const auto j =
      text ? parseJsonBounded(*text) : nlohmann::json(nlohmann::json::value_t::discarded);
  out.cfg.settings = defaults.settings;
  out.cfg.settings.PopupsVersion = 0;
  try {
    if (j.is_discarded() || !j.is_object()) throw JsonTypeError("config");
    detail::readField(j, "settings", out.cfg.settings);
    detail::readField(j, "networks", out.cfg.Networks);
    const auto nets = j.find("networks");
    if (nets == j.end() || nets->is_null()) out.cfg.Networks = defaults.Networks;
  } catch (const JsonTypeError&) {
    out.cfg = defaults;
    out.unreadable = true;
    return out;
  }
  // The servers repeat their policies on every TLS connection: a damaged list is dropped, not a
  // reason to set the user's file aside.
  try {
    detail::readField(j, "stsPolicies", out.cfg.StsPolicies);
  } catch (const JsonTypeError&) {
    out.cfg.StsPolicies.clear();
  }
  dropUnusablePolicies(out.cfg);
  return out;
}

std::string localStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &now);
#else
  localtime_r(&now, &tm);
#endif
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Renames the unreadable file to "config.json.broken-<local time>" (copying it when the rename
// is refused) and returns the new name; nullopt when neither worked.
std::optional<fs::path> keepAside(const fs::path& file) {
  const std::string base = file.filename().string() + ".broken-" + localStamp();
  std::error_code ec;
  fs::path dest = file.parent_path() / base;
  for (int n = 2; fs::exists(fs::symlink_status(dest, ec)) && n < 100; ++n)
    dest = file.parent_path() / fmt::format("{}-{}", base, n);
  fs::rename(file, dest, ec);
  if (!ec) return dest;
  if (fs::copy_file(file, dest, ec) && !ec) return dest;
  return std::nullopt;
}

}  // namespace

// Any save takes far less; a younger temporary file may be another copy's save in progress.
constexpr std::chrono::seconds kStaleTemporaryAge{60};

Store::Store(fs::path dataDir, FileWriter write)
    : dataDir_(std::move(dataDir)), write_(std::move(write)), cfg_(std::make_shared<Config>()) {}

const fs::path& Store::dataDir() const {
  return dataDir_;
}

fs::path Store::configPath() const {
  return dataDir_ / "config.json";
}

void Store::loadConfig() {
  const fs::path file = configPath();
  removeStaleTemporaries(file, kStaleTemporaryAge);
  removeStaleTemporaries(kvPath(dataDir_), kStaleTemporaryAge);

  const Config defaults = defaultConfig();
  std::lock_guard wl(writeMu_);
  Loaded loaded = readConfigFile(file, defaults);
  std::optional<fs::path> aside;
  if (loaded.unreadable) aside = keepAside(file);
  migrateConfig(loaded.cfg);
  {
    std::lock_guard lk(mu_);
    setAside_ = aside;
  }
  // Overwriting an unreadable file we could not keep aside would lose it; the next change saves.
  publishAndSaveLocked(std::make_shared<const Config>(std::move(loaded.cfg)),
                       !loaded.unreadable || aside.has_value());
}

std::shared_ptr<const Config> Store::snapshot() const {
  std::lock_guard lk(mu_);
  return cfg_;
}

std::shared_ptr<const Settings> Store::settings() const {
  auto c = snapshot();
  return {c, &c->settings};
}

Config Store::getConfig() const {
  return *snapshot();
}

void Store::setConfig(Config c) {
  auto next = std::make_shared<const Config>(std::move(c));
  std::lock_guard wl(writeMu_);
  publishAndSaveLocked(std::move(next));
}

void Store::updateSettings(const std::function<void(Settings&)>& change) {
  std::lock_guard wl(writeMu_);
  auto next = std::make_shared<Config>(*snapshot());
  change(next->settings);
  publishAndSaveLocked(std::move(next));
}

void Store::updateConfig(const std::function<void(Config&)>& change) {
  std::lock_guard wl(writeMu_);
  auto next = std::make_shared<Config>(*snapshot());
  change(*next);
  publishAndSaveLocked(std::move(next));
}

std::optional<fs::path> Store::setAside() const {
  std::lock_guard lk(mu_);
  return setAside_;
}

void Store::publishAndSaveLocked(std::shared_ptr<const Config> c, bool save) {
  std::shared_ptr<const Config> old = c;
  {
    std::lock_guard lk(mu_);
    cfg_.swap(old);
  }
  old.reset();  // the previous record is freed outside the readers' lock
  if (!save) return;
  // Readers already see the new record; the disk catches up while they go on.
  const std::string text = serializeConfig(*c);
  std::error_code ec;
  fs::create_directories(dataDir_, ec);
  write_(configPath(), text);  // a failure keeps the old file; the next save retries
}

std::string serializeConfig(const Config& c) {
  const nlohmann::ordered_json j = c;
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Config> configFromPosted(const nlohmann::json& j) {
  try {
    return j.get<Config>();
  } catch (const JsonTypeError&) {
    return std::nullopt;
  }
}

void overlayNetwork(Network& n, const nlohmann::json& net) {
  if (!net.is_object()) return;
  visitFields(n, [&net](const char* key, auto& field) {
    try {
      detail::readField(net, key, field);
    } catch (const JsonTypeError&) {
      // this field keeps its value; the others still apply
    }
  });
}

}  // namespace vesk::config
