// Owner-only files are a POSIX matter: on Windows the profile folder's access list keeps a user's
// files private and there are no mode bits to check, so the check is left out there.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#define VESK_EXPECT_MODE(path, mode) (void)(path)
#else
#define VESK_EXPECT_MODE(path, mode)                                                                     \
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(path).permissions() & std::filesystem::perms::mask), \
            static_cast<unsigned>(mode))
#endif
