#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vesk::app {

using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> processEnv(const char* name);

// The user's configuration folder: %APPDATA% on Windows; $XDG_CONFIG_HOME, else $HOME/.config elsewhere.
std::optional<std::filesystem::path> userConfigDir(const EnvLookup& env = processEnv);
// The data option when non-empty, else <config folder>/Vesk, else the relative "Vesk-data".
std::filesystem::path chooseDataDir(const std::string& option, const EnvLookup& env = processEnv);
// Creates the folder with parents (rwxr-xr-x); failures are left to later writes.
void ensureDataDir(const std::filesystem::path& dir);

}  // namespace vesk::app
