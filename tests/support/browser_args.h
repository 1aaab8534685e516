#pragma once
// The command line the window's browser is expected to get: the page, the profile folder, the
// quiet-start switches, and the size only the first time a profile is used.
#include <filesystem>
#include <string>
#include <vector>

namespace vesk::test {

inline std::vector<std::string> expectedBrowserArgs(const std::string& first, const std::filesystem::path& profile,
                                                    bool firstUse) {
  std::vector<std::string> a{first,
                             "--user-data-dir=" + profile.string(),
                             "--no-first-run",
                             "--no-default-browser-check",
                             "--disable-features=Translate,msEdgeSidebarV2",
                             "--disable-extensions",
                             "--autoplay-policy=no-user-gesture-required"};
  if (firstUse) a.push_back("--window-size=1280,820");
  return a;
}

}  // namespace vesk::test
