// The chat logs' file calls on Windows: append-only handles that others may rename or delete.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "irc/log_file.h"

namespace vesk::irc {

namespace {

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Others may read, append, rename and delete the file while we hold it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool identity(HANDLE h, std::uint64_t& dev, std::uint64_t& ino) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return false;
  dev = info.dwVolumeSerialNumber;
  ino = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

bool AppendFile::open(const std::filesystem::path& file) {
  close();
  // Append-only access: every WriteFile goes to the current end of the file.
  HANDLE h = ::CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (!identity(h, dev_, ino_)) {
    ::CloseHandle(h);
    return false;
  }
  h_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

bool AppendFile::isAt(const std::filesystem::path& file) const {
  if (!isOpen()) return false;
  // A file deleted while we hold it may keep its name until our handle closes; it is gone all the
  // same.
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandleEx(handleOf(h_), FileStandardInfo, &standard, sizeof standard) &&
      standard.DeletePending)
    return false;
  HANDLE h = ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::uint64_t dev = 0, ino = 0;
  const bool same = identity(h, dev, ino) && dev == dev_ && ino == ino_;
  ::CloseHandle(h);
  return same;
}

void AppendFile::append(std::string_view text) {
  while (isOpen() && !text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handleOf(h_), text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

void AppendFile::close() {
  if (isOpen()) ::CloseHandle(handleOf(std::exchange(h_, kNone)));
}

void makeLogDirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
}

}  // namespace vesk::irc
