#include "config/atomic_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vesk::config {
namespace {

#ifdef _WIN32
bool writeAll(const std::filesystem::path& file, std::string_view text) {
  const int fd =
      _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const unsigned chunk =
        static_cast<unsigned>(std::min<std::size_t>(text.size() - done, 1u << 30));
    const int n = _write(fd, text.data() + done, chunk);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = _commit(fd) == 0 && ok;
  ok = _close(fd) == 0 && ok;
  return ok;
}
#else
bool writeAll(const std::filesystem::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A leftover temporary file keeps its old mode through O_TRUNC.
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The rename must not land before the bytes do, or a crash could leave an empty file.
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok;
}
#endif

}  // namespace

bool writeFileAtomic(const std::filesystem::path& target, std::string_view text) {
  std::filesystem::path tmp = target;
  tmp += ".tmp";
  std::error_code ec;
  if (!writeAll(tmp, text)) {
    if (!std::filesystem::is_directory(tmp, ec)) std::filesystem::remove(tmp, ec);
    return false;
  }
  std::filesystem::rename(tmp, target, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return false;
  }
  return true;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace vesk::config
