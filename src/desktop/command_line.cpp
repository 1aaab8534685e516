#include "desktop/command_line.h"

namespace vesk::desktop {

namespace {

void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    // Backslashes count only before a quote (ours at the end, or one in the argument).
    size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++slashes;
    }
    if (i == arg.size()) {
      line.append(slashes * 2, L'\\');
      break;
    }
    line.append(arg[i] == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    line += arg[i];
  }
  line += L'"';
}

}  // namespace

std::wstring commandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const auto& a : args) {
    if (!line.empty()) line += L' ';
    appendQuoted(line, a);
  }
  return line;
}

}  // namespace vesk::desktop
