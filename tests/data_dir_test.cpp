/*
 * Tests chooseDataDir, which picks the data directory from an explicit option or from environment
 * variables read through an injected lookup. A non-empty option is used as given. On Windows,
 * APPDATA with a fixed subfolder comes next; elsewhere, an absolute XDG_CONFIG_HOME comes next,
 * and then HOME/.config. An empty APPDATA, a relative XDG path or no variables at all end in the
 * relative "Vesk-data".
 */
#include "app/data_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace vesk::app {
namespace {

TEST(DataDir, Choice) {
  struct Case {
    std::string option;
    std::map<std::string, std::string> env;
    std::string want;
  };
  const Case cases[] = {
      {"D", {{"HOME", "/home/u"}}, "D"},
#ifdef _WIN32
      {"", {{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}, {"HOME", "/home/u"}},
       "C:\\Users\\u\\AppData\\Roaming\\Vesk"},
      {"", {{"APPDATA", "C:\\Users\\Zoë 名前\\AppData\\Roaming"}}, "C:\\Users\\Zoë 名前\\AppData\\Roaming\\Vesk"},
      {"", {{"APPDATA", ""}, {"HOME", "/home/u"}}, "Vesk-data"},
      {"C:\\Données\\Vesk", {}, "C:\\Données\\Vesk"},
#else
      {"", {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/Vesk"},
      {"", {{"HOME", "/home/u"}}, "/home/u/.config/Vesk"},
      {"", {{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.config/Vesk"},
#endif
      {"", {}, "Vesk-data"},
  };
  for (const auto& c : cases) {
    // The lookup answers only from the case's own map, giving nullopt for any other name, so the
    // real process environment never affects a case.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // Compared as UTF-8: a path made from the names keeps every character.
    const std::u8string got = chooseDataDir(c.option, env).u8string();
    EXPECT_EQ(std::string(got.begin(), got.end()), c.want) << c.option;
  }
}

}  // namespace
}  // namespace vesk::app
