// The chat logs' file calls on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "irc/log_file.h"

namespace vesk::irc {

bool AppendFile::open(const std::filesystem::path& file) {
  close();
  // Private conversations: readable by the user only, and never written through a link that
  // someone else planted in place of a log.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // Logs written by earlier versions were readable by everyone.
  if ((st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0600);
  h_ = fd;
  dev_ = static_cast<std::uint64_t>(st.st_dev);
  ino_ = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool AppendFile::isAt(const std::filesystem::path& file) const {
  struct stat st {};
  return isOpen() && ::stat(file.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == dev_ &&
         static_cast<std::uint64_t>(st.st_ino) == ino_;
}

void AppendFile::append(std::string_view text) {
  while (isOpen() && !text.empty()) {
    const ssize_t n = ::write(static_cast<int>(h_), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void AppendFile::close() {
  if (isOpen()) ::close(static_cast<int>(std::exchange(h_, kNone)));
}

void makeLogDirs(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0 || errno != ENOENT) return;
  const auto parent = dir.parent_path();
  if (parent.empty() || parent == dir) return;
  makeLogDirs(parent);
  ::mkdir(dir.c_str(), 0700);
}

}  // namespace vesk::irc
