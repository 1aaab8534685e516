/*
 * Checks the command-line parser against argument vectors. parseOptions returns whether to run, an
 * exit status, and either the parsed options or a message; isEarlyExit recognises one fixed
 * argument layout on its own. Each table row pairs the arguments with the expected result. The
 * rows show that single and double dashes are accepted alike, that a value may follow as the next
 * argument or after '=', and that parsing stops at the first non-option.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace vesk::app {
namespace {

// Expected outcome of one vector; noWindow, browser and data are only compared when run is true,
// since a refused vector yields no usable options.
struct Case {
  std::vector<std::string> args;
  bool run;
  int status;
  bool noWindow;
  bool browser;
  std::string data;
};

TEST(Options, ArgumentVectors) {
  // Rows that do not run split by status: 0 for help, 2 for a usage error such as an unknown flag,
  // a missing value, a boolean other than true or false, or the early-exit layout with its last
  // value missing.
  const Case cases[] = {
      {{"vesk"}, true, 0, false, false, ""},
      {{"vesk", "-no-window"}, true, 0, true, false, ""},
      {{"vesk", "--no-window", "--browser"}, true, 0, true, true, ""},
      {{"vesk", "-data", "D"}, true, 0, false, false, "D"},
      {{"vesk", "--data=D x"}, true, 0, false, false, "D x"},
      {{"vesk", "--data="}, true, 0, false, false, ""},
      {{"vesk", "-data", "-no-window"}, true, 0, false, false, "-no-window"},
      {{"vesk", "-browser=true"}, true, 0, false, true, ""},
      {{"vesk", "-browser=false"}, true, 0, false, false, ""},
      {{"vesk", "stray", "-bogus"}, true, 0, false, false, ""},  // options end at the first non-option
      {{"vesk", "-h"}, false, 0, false, false, ""},
      {{"vesk", "--help"}, false, 0, false, false, ""},
      {{"vesk", "-bogus"}, false, 2, false, false, ""},
      {{"vesk", "--data"}, false, 2, false, false, ""},
      {{"vesk", "-browser=maybe"}, false, 2, false, false, ""},
      {{"vesk", "--native-window", "x", "--wv-profile"}, false, 2, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto p = parseOptions(c.args);
    EXPECT_EQ(p.run, c.run);
    EXPECT_EQ(p.status, c.status);
    if (c.run) {
      EXPECT_EQ(p.options.noWindow, c.noWindow);
      EXPECT_EQ(p.options.browser, c.browser);
      EXPECT_EQ(p.options.data, c.data);
    } else {
      // Help and errors both show every option with its usage text.
      EXPECT_NE(p.message.find("folder for settings and logs"), std::string::npos);
      EXPECT_NE(p.message.find("don't open the Vesk window (prints the URL instead)"), std::string::npos);
      EXPECT_NE(p.message.find("open Vesk in the default web browser instead of an app window"), std::string::npos);
    }
  }
}

// Only the double-dash flags in positions one and three, each followed by a value, count; extra
// arguments after them are fine, while a single dash or a shifted position is not.
TEST(Options, EarlyExitNeedsFiveArgumentsInPlace) {
  EXPECT_TRUE(isEarlyExit({"vesk", "--native-window", "x", "--wv-profile", "y"}));
  EXPECT_TRUE(isEarlyExit({"vesk", "--native-window", "x", "--wv-profile", "y", "z"}));
  EXPECT_FALSE(isEarlyExit({"vesk", "--native-window", "x", "--wv-profile"}));
  EXPECT_FALSE(isEarlyExit({"vesk", "-native-window", "x", "--wv-profile", "y"}));
  EXPECT_FALSE(isEarlyExit({"vesk", "x", "--native-window", "--wv-profile", "y"}));
}

}  // namespace
}  // namespace vesk::app
