#include "config/atomic_file.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vesk::config {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTmpMark = ".tmp";
constexpr std::size_t kSuffixBytes = 6;  // twelve hexadecimal digits after ".tmp-"

// One lock per target, striped so the table never grows: two targets sharing a stripe only
// wait for each other, which costs nothing for the handful of files we write.
std::mutex& targetLock(const fs::path& target) {
  static std::array<std::mutex, 16> locks;
  std::error_code ec;
  fs::path key = fs::absolute(target, ec);
  if (ec) key = target;
  return locks[std::hash<std::string>{}(key.lexically_normal().string()) % locks.size()];
}

std::optional<fs::path> freshTemporaryName(const fs::path& target) {
  std::array<unsigned char, kSuffixBytes> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  static constexpr char digits[] = "0123456789abcdef";
  std::string name = target.filename().string();
  name += kTmpMark;
  name += '-';
  for (unsigned char b : bytes) {
    name.push_back(digits[b >> 4]);
    name.push_back(digits[b & 15]);
  }
  return target.parent_path() / name;
}

// Exists and NotOpened leave nothing behind; WriteFailed leaves our own file to remove.
enum class Created { Ok, Exists, NotOpened, WriteFailed };

#ifdef _WIN32
Created writeNew(const fs::path& file, std::string_view text) {
  const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) return errno == EEXIST ? Created::Exists : Created::NotOpened;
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
  return ok ? Created::Ok : Created::WriteFailed;
}
#else
Created writeNew(const fs::path& file, std::string_view text) {
  // Exclusive and without following links: a name planted by someone else is never written.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Created::Exists : Created::NotOpened;
  // The umask may only have narrowed the mode; make it exactly owner read/write.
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
  return ok ? Created::Ok : Created::WriteFailed;
}
#endif

bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

bool writeFileAtomic(const fs::path& target, std::string_view text) {
  std::lock_guard lk(targetLock(target));
  std::error_code ec;
  // A clash with an existing name is left alone and another name is drawn.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const auto tmp = freshTemporaryName(target);
    if (!tmp) return false;
    const Created created = writeNew(*tmp, text);
    if (created == Created::Exists) continue;
    if (created == Created::NotOpened) return false;
    if (created == Created::WriteFailed) {
      fs::remove(*tmp, ec);  // created exclusively, so the name is ours
      return false;
    }
    fs::rename(*tmp, target, ec);
    if (ec) {
      fs::remove(*tmp, ec);
      return false;
    }
    return true;
  }
  return false;
}

bool isTemporaryName(const fs::path& target, std::string_view name) {
  const std::string base = target.filename().string() + std::string(kTmpMark);
  if (name.substr(0, base.size()) != base) return false;
  const std::string_view rest = name.substr(base.size());
  if (rest.empty()) return true;  // the single name older versions used
  return rest.size() == 1 + 2 * kSuffixBytes && rest[0] == '-' && isHex(rest.substr(1));
}

void removeStaleTemporaries(const fs::path& target, std::chrono::seconds minAge) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (!isTemporaryName(target, p.filename().string())) continue;
    std::error_code statEc;
    if (!it->is_regular_file(statEc) || it->is_symlink(statEc)) continue;
    const auto written = fs::last_write_time(p, statEc);
    if (statEc || now - written < minAge) continue;
    fs::remove(p, statEc);
  }
}

std::optional<std::string> readWholeFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace vesk::config
