// File matters where Windows and POSIX differ, for the tests that touch them.
// Owner-only files are a POSIX matter: on Windows the profile folder's access list keeps a user's
// files private and there are no mode bits to check, so the check is left out there.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#define VESK_EXPECT_MODE(path, mode) (void)(path)
#else
#define VESK_EXPECT_MODE(path, mode)                                                                     \
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(path).permissions() & std::filesystem::perms::mask), \
            static_cast<unsigned>(mode))
#endif

// Makes a symbolic link, or skips the test where none can be made (Windows without the
// privilege, Wine).
#define VESK_SYMLINK_OR_SKIP(target, link)                                            \
  do {                                                                                \
    std::error_code symlinkError;                                                     \
    std::filesystem::create_symlink((target), (link), symlinkError);                  \
    if (symlinkError) GTEST_SKIP() << "no symbolic links here: " << symlinkError.message(); \
  } while (0)

#ifdef _WIN32
#include <windows.h>
#endif

namespace vesk::test {

// Wine keeps the name of a file deleted while a handle holds it until that handle closes, and
// does not report the file as deleted; Windows frees the name at once or reports it.
inline bool underWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace vesk::test

#define VESK_SKIP_UNDER_WINE_DELETE() \
  if (::vesk::test::underWine()) GTEST_SKIP() << "Wine hides that a file held open was deleted"
