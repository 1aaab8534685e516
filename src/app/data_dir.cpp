/*
 * Decides where the data folder lives, from an option or from the environment. The environment
 * lookup is passed in, so callers can supply their own variables in place of the process
 * environment.
 */
#include "app/data_dir.h"

#include "base/utf8_path.h"

namespace vesk::app {

std::optional<std::string> processEnv(const char* name) { return base::utf8Env(name); }

std::optional<std::filesystem::path> userConfigDir(const EnvLookup& env) {
#ifdef _WIN32
  if (auto v = env("APPDATA"); v && !v->empty()) return base::pathFromUtf8(*v);
  return std::nullopt;
#else
  // XDG wants an absolute path; a relative one is treated as unset.
  if (auto v = env("XDG_CONFIG_HOME"); v && !v->empty() && (*v)[0] == '/')
    return std::filesystem::path(*v);
  if (auto home = env("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".config";
  return std::nullopt;
#endif
}

std::filesystem::path chooseDataDir(const std::string& option, const EnvLookup& env) {
  // Example: with no option, XDG_CONFIG_HOME unset and HOME=/home/u, the result is
  // /home/u/.config/Vesk.
  if (!option.empty()) return base::pathFromUtf8(option);
  if (auto dir = userConfigDir(env)) return *dir / "Vesk";
  return "Vesk-data";
}

void ensureDataDir(const std::filesystem::path& dir) {
  std::error_code ec;
  // Errors land in ec and are dropped here.
  std::filesystem::create_directories(dir, ec);
}

}  // namespace vesk::app
