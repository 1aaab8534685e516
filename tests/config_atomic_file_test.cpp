/*
 * Checks the atomic writer, the naming rule for its temporary files and the sweep of old
 * leftovers. Each test works in a fresh TempDir and ends by listing the folder exactly, so any
 * stray temporary shows up as an extra name. The sweep works by file age, so its test backdates
 * some files with last_write_time before calling it.
 */
#include "config/atomic_file.h"
#include "support/platform_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fixtures/config/temp_dir.h"

namespace vesk::config {
namespace {

namespace fs = std::filesystem;
using config_fixtures::listNames;
using config_fixtures::readText;
using config_fixtures::TempDir;
using config_fixtures::writeText;
using namespace std::chrono_literals;

TEST(WriteFileAtomic, ReplacesTheTargetOwnerOnlyAndLeavesNothingElse) {
  TempDir dir;
  writeText(dir / "f.json", "old");
  ASSERT_TRUE(writeFileAtomic(dir / "f.json", "new"));
  // Writing empty text to a name that did not exist still creates the file, and the mode check
  // below is made on this new file; 0600 is read and write for the owner alone.
  ASSERT_TRUE(writeFileAtomic(dir / "g.json", ""));
  EXPECT_EQ(readText(dir / "f.json"), "new");
  EXPECT_EQ(readText(dir / "g.json"), "");
  VESK_EXPECT_MODE((dir / "g.json"), 0600);
  // The listing must be exact, so a temporary left beside either target would fail here.
  EXPECT_EQ(listNames(dir.path), (std::vector<std::string>{"f.json", "g.json"}));
}

TEST(WriteFileAtomic, FailuresLeaveNoTemporaryFile) {
  TempDir dir;
  // No folder to write into.
  EXPECT_FALSE(writeFileAtomic(dir / "missing" / "f.json", "x"));
  // A folder in the target's place refuses the rename.
  fs::create_directories(dir / "f.json" / "inside");
  // Both failed writes return false, and the listing then shows only the directory, so neither
  // attempt left a temporary behind.
  EXPECT_FALSE(writeFileAtomic(dir / "f.json", "x"));
  EXPECT_EQ(listNames(dir.path), std::vector<std::string>{"f.json"});
  // The directory and its contents survive, so a refused replace removes nothing that was already
  // in the target's place.
  EXPECT_TRUE(fs::is_directory(dir / "f.json" / "inside"));
}

TEST(IsTemporaryName, OnlyOurOwnPattern) {
  const struct {
    const char* name;
    bool ours;
  } cases[] = {
      {"config.json.tmp", true},  // the single name older versions used
      {"config.json.tmp-0123456789ab", true},
      {"config.json.tmp-0123456789AB", false},
      {"config.json.tmp-0123456789a", false},
      {"config.json.tmp-0123456789abc", false},
      {"config.json.tmp-", false},
      {"config.json.tmpx", false},
      {"config.json", false},
      {"scriptdata.json.tmp-0123456789ab", false},
      {"config.json.broken-20240101-120000", false},
  };
  // The target is passed as a full path and the candidate as a bare name. Only the target's name
  // plus ".tmp" alone, or ".tmp-" and exactly twelve lowercase hexadecimal characters, is
  // accepted.
  for (const auto& c : cases)
    EXPECT_EQ(isTemporaryName("/d/config.json", c.name), c.ours) << c.name;
}

TEST(RemoveStaleTemporaries, OnlyOldRegularFilesOfOurPattern) {
  TempDir dir;
  // An hour-old stamp is far past the 60-second limit used below; unaged files are only as old as
  // the test itself.
  const auto old = fs::file_time_type::clock::now() - 1h;
  const auto plant = [&](const char* name, bool aged) {
    writeText(dir / name, "x");
    if (aged) fs::last_write_time(dir / name, old);
  };
  plant("config.json.tmp", true);
  plant("config.json.tmp-00112233aabb", true);
  plant("config.json.tmp-445566778899", false);  // may be another copy's save in progress
  plant("config.json.tmp-bad", true);
  plant("other.json.tmp", true);
  plant("victim", true);
  // The link and the directory both match the pattern but must survive, because only regular files
  // are removed.
  VESK_SYMLINK_OR_SKIP(dir / "victim", dir / "config.json.tmp-ccddeeff0011");
  fs::create_directory(dir / "config.json.tmp-222222222222");

  removeStaleTemporaries(dir / "config.json", 60s);

  // Only the two aged regular files of the pattern are gone: "config.json.tmp" and
  // "config.json.tmp-00112233aabb".
  EXPECT_EQ(listNames(dir.path),
            (std::vector<std::string>{"config.json.tmp-222222222222",
                                      "config.json.tmp-445566778899", "config.json.tmp-bad",
                                      "config.json.tmp-ccddeeff0011", "other.json.tmp", "victim"}));
  // The link's target keeps its text, so the sweep neither followed nor wrote through the link.
  EXPECT_EQ(readText(dir / "victim"), "x");
}

}  // namespace
}  // namespace vesk::config
