// Windows: processes started with CreateProcessW and watched through their handles on the desktop
// thread; addresses and files through the shell; the browser's top-level window found by its
// process id.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <boost/asio/post.hpp>
#include <boost/asio/windows/object_handle.hpp>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "desktop/command_line.h"
#include "desktop/platform.h"
#include "desktop/worker.h"

namespace vesk::desktop::platform {

namespace {

namespace asio = boost::asio;

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // The first call only measures the UTF-16 length and the second fills the buffer. Empty input
  // returns early, because a zero length would make the call fail.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string lastError(const char* what) { return std::string(what) + " failed with error " + std::to_string(GetLastError()); }

// The object_handle owns the process handle and closes it once the last copy of h is released,
// after the handler has run. The handler's copy of h keeps the wait alive.
void watch(HANDLE process, OnEnd onEnd) {
  asio::post(context(), [process, onEnd = std::move(onEnd)] {
    auto h = std::make_shared<asio::windows::object_handle>(context(), process);
    h->async_wait([h, onEnd](boost::system::error_code) {
      DWORD code = 1;
      // If the exit code cannot be read, it is taken as 1, so the end is reported as not clean.
      if (!GetExitCodeProcess(h->native_handle(), &code)) code = 1;
      if (onEnd) onEnd(code == 0, static_cast<int>(code));
    });
  });
}

struct FoundWindows {
  DWORD pid;
  std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND h, LPARAM p) {
  auto* f = reinterpret_cast<FoundWindows*>(p);
  DWORD owner = 0;
  GetWindowThreadProcessId(h, &owner);
  // Only visible windows of this process with no owner are kept. Returning TRUE lets EnumWindows
  // go on through every top-level window.
  if (owner == f->pid && IsWindowVisible(h) && GetWindow(h, GW_OWNER) == nullptr) f->found.push_back(h);
  return TRUE;
}

// The visible, unowned top-level windows of the process: its application windows.
std::vector<HWND> windowsOf(ProcessId browser) {
  FoundWindows f{static_cast<DWORD>(browser), {}};
  // The LPARAM carries a pointer to f into collectWindow.
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

std::filesystem::path envFolder(const wchar_t* name) {
  // With no buffer, the size including the terminator comes back, so 0 or 1 means the variable is
  // unset or empty.
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n <= 1) return {};
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(name, v.data(), n);
  // The second call returns the length without the terminator, and the resize drops it.
  v.resize(n);
  return std::filesystem::path(v);
}

}  // namespace

std::string start(const std::string& program, const std::vector<std::string>& args, OnEnd onEnd,
                  ProcessId* pid) {
  // The program also becomes the first argument, quoted by commandLine like the rest.
  std::vector<std::wstring> all{widen(program)};
  for (const auto& a : args) all.push_back(widen(a));
  std::wstring line = commandLine(all);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // A bare name is looked up by CreateProcessW in the system folders and the PATH.
  const bool bare = program.find_first_of("\\/") == std::string::npos;
  const std::wstring app = widen(program);
  // With a path, lpApplicationName names the file and no search is made. The command line must be
  // a writable buffer, hence line.data(). Because bInheritHandles is FALSE, none of our handles
  // reach the child.
  if (!CreateProcessW(bare ? nullptr : app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &si, &pi))
    return lastError(("starting " + program).c_str());
  // Only the process handle is needed; watch takes ownership of it.
  CloseHandle(pi.hThread);
  if (pid) *pid = static_cast<ProcessId>(pi.dwProcessId);
  watch(pi.hProcess, std::move(onEnd));
  return {};
}

// Edge before Chrome before Brave under each of the three program folders, in this order.
std::vector<std::filesystem::path> browserCandidates(bool edgeOnly) {
  std::vector<std::filesystem::path> out;
  // Paths are built without checking that they exist; Launch skips those that are not regular
  // files. Unset variables are skipped.
  for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    const auto base = envFolder(var);
    if (base.empty()) continue;
    out.push_back(base / "Microsoft" / "Edge" / "Application" / "msedge.exe");
    if (edgeOnly) continue;
    out.push_back(base / "Google" / "Chrome" / "Application" / "chrome.exe");
    out.push_back(base / "BraveSoftware" / "Brave-Browser" / "Application" / "brave.exe");
  }
  return out;
}

std::string browserHint() { return {}; }

std::string open(const std::string& target, OnEnd onEnd) {
  const std::wstring w = widen(target);
  auto rc = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", w.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // Values above 32 mean success. The shell gives no process to watch, so the end is reported at
  // once as clean on the desktop thread.
  if (rc > 32) {
    asio::post(context(), [onEnd = std::move(onEnd)] {
      if (onEnd) onEnd(true, 0);
    });
    return {};
  }
  // When the shell fails, the fallback is the URL handler run through rundll32, watched like any
  // started process.
  return start("rundll32", {"url.dll,FileProtocolHandler", target}, std::move(onEnd));
}

void setTitle(ProcessId browser, const std::string& title) {
  const std::wstring w = widen(title);
  for (HWND h : windowsOf(browser)) SetWindowTextW(h, w.c_str());
}

// Caption and taskbar button flash until the window comes to the foreground.
void flash(ProcessId browser) {
  for (HWND h : windowsOf(browser)) {
    FLASHWINFO fi{};
    fi.cbSize = sizeof fi;
    fi.hwnd = h;
    // Caption and taskbar both flash until the window is in the foreground. A count of 0 and a
    // timeout of 0 leave the rate at the cursor blink rate.
    fi.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    fi.uCount = 0;
    fi.dwTimeout = 0;
    FlashWindowEx(&fi);
  }
}

void close(ProcessId browser) {
  // Posted, not sent, so this returns without waiting for the browser to close.
  for (HWND h : windowsOf(browser)) PostMessageW(h, WM_CLOSE, 0, 0);
}

void fatalMessage(const std::string& message) {
  std::fprintf(stderr, "Vesk: %s\n", message.c_str());
  std::fflush(stderr);
  // MessageBoxW has no owner window and blocks until the box is dismissed.
  MessageBoxW(nullptr, widen(message).c_str(), L"Vesk", MB_ICONERROR);
}

}  // namespace vesk::desktop::platform
