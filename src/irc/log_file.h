#pragma once
// The few file calls of the chat logs, one file per platform: an append handle that can tell
// whether its path still names the file it holds, and folder creation.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <utility>

namespace vesk::irc {

// A file opened for appending only: every write lands at the end of the file, whoever else
// appends to it. Not inherited by started processes.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { close(); }
  AppendFile(AppendFile&& o) noexcept : h_(std::exchange(o.h_, kNone)), dev_(o.dev_), ino_(o.ino_) {}
  AppendFile& operator=(AppendFile&& o) noexcept {
    if (this != &o) {
      close();
      h_ = std::exchange(o.h_, kNone);
      dev_ = o.dev_;
      ino_ = o.ino_;
    }
    return *this;
  }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens `file` for appending, creating it (rw-r--r-- where the platform has modes).
  bool open(const std::filesystem::path& file);
  // Whether `file` still names the file this handle holds: false once it was deleted, moved
  // away or replaced.
  bool isAt(const std::filesystem::path& file) const;
  // Writes all of `text`, in one call unless the system takes less; errors are ignored.
  void append(std::string_view text);
  void close();
  bool isOpen() const { return h_ != kNone; }

 private:
  static constexpr std::intptr_t kNone = -1;  // also INVALID_HANDLE_VALUE
  std::intptr_t h_ = kNone;
  std::uint64_t dev_ = 0, ino_ = 0;  // the identity of the file held
};

// Creates the folder and its missing parents (rwxr-xr-x where the platform has modes);
// errors are ignored.
void makeLogDirs(const std::filesystem::path& dir);

}  // namespace vesk::irc
