// Names of received and offered files: safe, never outside their folder, never a device, and
// never over an existing file; and the download folder.
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "config/store.h"
#include "dcc/io_ops.h"
#include "dcc/peer_rules.h"
#include "dcc/transfer.h"
#include "base/device_names.h"
#include "base/text.h"

namespace vesk::dcc {

namespace {

// The limit is in bytes, not characters.
constexpr size_t kMaxName = 150;

// Control characters and the characters reserved in Windows names become '_'.
bool mapped(unsigned char c) {
  return c < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

// The last element of the name taken as a path.
std::string lastElement(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  // A drive prefix such as "C:" is dropped. "C:\\dir\\a.txt" gives "a.txt", and "dir/" gives
  // "dir".
  if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) s.erase(0, 2);
  if (s.empty()) return ".";
  const size_t end = s.find_last_not_of('/');
  // A name of only slashes; safeFileName then maps "/" to "_" and returns "file".
  if (end == std::string::npos) return "/";
  s.erase(end + 1);
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Back to the start of a UTF-8 character at or before n.
size_t charBoundary(const std::string& s, size_t n) {
  while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

// O_EXCL creates the file only when no file of that name exists. The file is closed at once and
// left empty, which reserves the name.
std::error_code createNew(const std::filesystem::path& p) {
#ifdef _WIN32
  int fd = _wopen(p.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return {errno, std::generic_category()};
  _close(fd);
#else
  int fd = ::open(p.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::generic_category()};
  ::close(fd);
#endif
  return {};
}

}  // namespace

std::string safeFileName(std::string_view name) {
  std::string s = lastElement(stripBidi(name));
  for (char& c : s)
    if (mapped(static_cast<unsigned char>(c))) c = '_';
  // Leading and trailing dots and spaces are removed.
  const size_t first = s.find_first_not_of(". ");
  s = first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(". ") - first + 1);
  // "_" arises from a single mapped character, such as a lone control byte.
  if (s.empty() || s == "_") return "file";
  if (s.size() > kMaxName) {
    const size_t dot = s.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : s.substr(dot);
    // A 200-byte name ending in ".txt" keeps its first 146 bytes plus ".txt", 150 in all. The cut
    // moves back to a UTF-8 character start.
    if (ext.size() < kMaxName) {
      s = s.substr(0, charBoundary(s, kMaxName - ext.size())) + ext;
    } else {
      // An extension this long is not one worth keeping whole.
      s = s.substr(0, charBoundary(s, kMaxName));
    }
    // The cut may end on a dot or space, so they are stripped again.
    s.erase(s.find_last_not_of(". ") + 1);
  }
  // A name the system would take as a device gets a leading "_".
  if (base::isWindowsDeviceName(s)) s = "_" + s;
  return s;
}

// "a.txt" tries "a.txt", then "a (1).txt", "a (2).txt" and so on up to 100000. Only the last dot
// splits, so "x.tar.gz" becomes "x.tar (1).gz". With no dot the stem is the whole name.
Reserved uniquePath(const std::filesystem::path& folder, const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  const std::string stem = name.substr(0, dot);
  std::filesystem::path candidate = folder / fsPath(name);
  for (int n = 1; n <= 100000; ++n) {
    const auto ec = createNew(candidate);
    if (!ec) return {candidate, ""};
    // Any error other than an existing file stops the search at once.
    if (ec != std::errc::file_exists) return {candidate, ec.message()};
    candidate = folder / fsPath(fmt::format("{} ({}){}", stem, n, ext));
  }
  return {candidate, "too many files of that name"};
}

// The setting comes first, then the home folder's Downloads/Vesk, then the data folder's
// "downloads".
std::filesystem::path dccDownloadDir(Registry& r) {
  if (auto set = trimCopy(r.env.store.settings()->DccDir); !set.empty()) return fsPath(set);
#ifdef _WIN32
  const char* home = std::getenv("USERPROFILE");
#else
  const char* home = std::getenv("HOME");
#endif
  if (home && *home) return std::filesystem::path(home) / "Downloads" / "Vesk";
  return r.dataDir() / "downloads";
}

}  // namespace vesk::dcc
