/*
 * Tests how a window claims a numbered slot in a folder: the slot's name, a lock file per slot,
 * skipping slots another holder keeps, reusing a lock file nobody holds, and falling back to a
 * folder of this process in the temp directory once every slot is taken.
 */
#include "app/slots.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
// The expected fallback folder name uses the process id, so the POSIX name is mapped to the
// Windows call to build on both.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <fstream>

#include "support/temp_dir.h"

namespace vesk::app {
namespace {

namespace fs = std::filesystem;

TEST(Slots, Names) {
  EXPECT_EQ(slotName(1), "window");
  EXPECT_EQ(slotName(2), "window2");
  EXPECT_EQ(slotName(30), "window30");
}

TEST(Slots, StaleLockFileIsReused) {
  test::TempDir dir;
  // The file exists but no live lock holds it, so slot 1 is still the one claimed.
  std::ofstream(dir.path() / "window.lock") << "left behind";
  auto s = claimSlot(dir.path());
  EXPECT_EQ(s.slot, 1);
  EXPECT_TRUE(s.lock.held());
  EXPECT_EQ(s.profileDir, dir.path() / "window");
}

TEST(Slots, LiveSlotIsSkippedAndFileStaysAfterRelease) {
  test::TempDir dir;
  auto first = claimSlot(dir.path());
  auto second = claimSlot(dir.path());
  EXPECT_EQ(first.slot, 1);
  EXPECT_EQ(second.slot, 2);
  EXPECT_EQ(second.profileDir, dir.path() / "window2");
  EXPECT_TRUE(fs::exists(dir.path() / "window2.lock"));
  first.lock.release();
  // Releasing drops the lock but leaves the file, which is why the stale-file case above must be
  // claimable.
  EXPECT_TRUE(fs::exists(dir.path() / "window.lock"));
  // The released slot is free again.
  auto third = claimSlot(dir.path());
  EXPECT_EQ(third.slot, 1);
}

TEST(Slots, AllTakenFallsBackToTempFolder) {
  test::TempDir dir;
  std::vector<ClaimedSlot> held;
  // The second argument caps the slots at 3; keeping the claims in held keeps their locks alive.
  for (int i = 0; i < 3; ++i) held.push_back(claimSlot(dir.path(), 3));
  auto last = claimSlot(dir.path(), 3);
  // Slot 0 with no lock held is how the fallback shows.
  EXPECT_EQ(last.slot, 0);
  EXPECT_FALSE(last.lock.held());
  EXPECT_EQ(last.profileDir, fs::temp_directory_path() / ("Vesk-window-" + std::to_string(getpid())));
}

TEST(Slots, UnwritableFolderClaimsNothing) {
  auto s = lockSlot("/nonexistent-folder-for-vesk/window.lock");
  EXPECT_FALSE(s.held());
}

}  // namespace
}  // namespace vesk::app
