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
      {"", {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/Vesk"},
      {"", {{"HOME", "/home/u"}}, "/home/u/.config/Vesk"},
      {"", {{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.config/Vesk"},
      {"", {}, "Vesk-data"},
  };
  for (const auto& c : cases) {
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(chooseDataDir(c.option, env).string(), c.want) << c.option;
  }
}

}  // namespace
}  // namespace vesk::app
