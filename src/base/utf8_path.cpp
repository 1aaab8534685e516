/*
 * Brings text that enters the process into UTF-8. On Windows the arguments and environment are
 * read in wide form and converted with WideCharToMultiByte, and paths are built from a u8string so
 * their bytes count as UTF-8. On other systems the narrow strings pass through unchanged.
 */
#include "base/utf8_path.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace vesk::base {

#ifdef _WIN32
namespace {

std::string narrow(const wchar_t* w) {
  // With a -1 length the reported size includes the terminating null, so n <= 1 means an empty
  // string or a failed call.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n - 1), '\0');
  // The null written as the n-th byte lands on the string's own terminator position.
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

// Invalid UTF-8 throws, and the caller then makes nothing.
std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::vector<std::string> utf8Args(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  // If the wide command line cannot be split, argv is used as given; otherwise the count comes
  // from the wide command line, not from argc.
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(narrow(wide[i]));
  LocalFree(wide);
  return out;
}

std::optional<std::string> utf8Env(const char* name) {
  // Each char is widened by value, which carries only ASCII names over correctly.
  const std::wstring wname(name, name + std::char_traits<char>::length(name));
  const wchar_t* v = _wgetenv(wname.c_str());
  if (!v) return std::nullopt;
  return narrow(v);
}
#else
std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(utf8); }

std::vector<std::string> utf8Args(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::optional<std::string> utf8Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
#endif

}  // namespace vesk::base
