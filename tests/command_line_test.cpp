// Arguments handed to a Windows program as one command line come back unchanged: split by the
// parsing rules written out here from their documentation, and where the system's parser is at
// hand (Windows, Wine) by it too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/command_line.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace vesk::test {
namespace {

using Args = std::vector<std::wstring>;

// Splits as CommandLineToArgvW does for the arguments after the first: 2n backslashes before a
// quote give n and the quote toggles quoting; 2n+1 give n and a literal quote; others are literal.
Args splitByTheRules(const std::wstring& line) {
  Args out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i == line.size()) break;
    std::wstring arg;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t')); ++i) {
      size_t slashes = 0;
      while (i < line.size() && line[i] == L'\\') ++slashes, ++i;
      if (i < line.size() && line[i] == L'"') {
        arg.append(slashes / 2, L'\\');
        if (slashes % 2) {
          arg += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';  // "" inside quotes
          ++i;
        } else {
          quoted = !quoted;
        }
      } else {
        arg.append(slashes, L'\\');
        if (i == line.size()) break;
        arg += line[i];
      }
    }
    out.push_back(arg);
  }
  return out;
}

#ifdef _WIN32
// The system's own parser. The first argument follows other rules (a program path): a plain one
// is put first.
Args splitBySystem(const std::wstring& line) {
  int n = 0;
  wchar_t** argv = CommandLineToArgvW((L"prog " + line).c_str(), &n);
  Args out(argv + 1, argv + n);
  LocalFree(argv);
  return out;
}
#endif

TEST(CommandLine, ArgumentsComeBackUnchanged) {
  const std::vector<Args> cases = {
      {L"plain", L"C:\\dir\\file.txt"},
      {L"with space", L"tab\there"},
      {L""},
      {L"a", L"", L"b"},
      {L"say \"hi\""},
      {L"\""},
      {L"ends with a backslash\\"},
      {L"C:\\a dir\\"},
      {L"\\\\server\\share\\x y"},
      {L"back\\\"slash quote"},
      {L"many\\\\\\\\ \"", L"\\\\"},
      {L"url.dll,FileProtocolHandler", L"https://example.org/?q=a b&c=\"d\""},
      {L"& | < > ^ %PATH% !x!"},
      {L"\u00e9t\u00e9 \u65e5\u672c"},
  };
  for (const auto& args : cases) {
    const std::wstring line = desktop::commandLine(args);
    EXPECT_EQ(splitByTheRules(line), args) << std::string(line.begin(), line.end());
#ifdef _WIN32
    EXPECT_EQ(splitBySystem(line), args) << std::string(line.begin(), line.end());
#endif
  }
}

TEST(CommandLine, PlainArgumentsStayUnquoted) {
  EXPECT_EQ(desktop::commandLine({L"rundll32", L"url.dll,FileProtocolHandler", L"C:\\x\\y.txt"}),
            L"rundll32 url.dll,FileProtocolHandler C:\\x\\y.txt");
  EXPECT_EQ(desktop::commandLine({L"a b\\"}), L"\"a b\\\\\"");
}

}  // namespace
}  // namespace vesk::test
