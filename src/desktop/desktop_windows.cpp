#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "desktop/desktop.h"

namespace vesk::desktop {

namespace {

std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

}  // namespace

std::string platformOpen(const std::string& target) {
  auto rc = reinterpret_cast<intptr_t>(
      ShellExecuteW(nullptr, L"open", widen(target).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (rc <= 32) return "ShellExecute failed with code " + std::to_string(rc);
  return {};
}

void showFatalMessage(const std::string& message) {
  std::fprintf(stderr, "Vesk: %s\n", message.c_str());
  MessageBoxW(nullptr, widen(message).c_str(), L"Vesk", MB_ICONERROR);
}

}  // namespace vesk::desktop
