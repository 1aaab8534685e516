// Linux and other POSIX desktops: processes started with posix_spawn (never a shell) and watched
// through a pidfd on the desktop thread; the window reached through X11 tools where present.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "desktop/platform.h"
#include "desktop/worker.h"

extern char** environ;

namespace vesk::desktop::platform {

namespace {

namespace asio = boost::asio;

// The process has ended (or is about to): collect its status.
void reap(pid_t pid, const OnEnd& onEnd) {
  int status = 0;
  pid_t rc;
  while ((rc = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  const int code = rc < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (onEnd) onEnd(code == 0, code);
}

// Kernels without pidfds: look again every 100 ms.
void poll(pid_t pid, OnEnd onEnd) {
  int status = 0;
  pid_t rc = ::waitpid(pid, &status, WNOHANG);
  if (rc == 0) {
    auto timer = std::make_shared<asio::steady_timer>(context(), std::chrono::milliseconds(100));
    timer->async_wait([timer, pid, onEnd](boost::system::error_code) { poll(pid, onEnd); });
    return;
  }
  const int code = rc < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (onEnd) onEnd(code == 0, code);
}

// Reaps the child on the desktop thread when it ends, then runs onEnd there; no thread waits.
void watch(pid_t pid, OnEnd onEnd) {
  asio::post(context(), [pid, onEnd = std::move(onEnd)]() mutable {
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return poll(pid, std::move(onEnd));
    auto sd = std::make_shared<asio::posix::stream_descriptor>(context(), fd);
    sd->async_wait(asio::posix::stream_descriptor::wait_read,
                   [sd, pid, onEnd](boost::system::error_code) { reap(pid, onEnd); });
  });
}

// Starts the program with standard input and output on /dev/null (or output on `out`) and no
// other descriptor of ours, with default signal handling.
std::string spawn(const std::string& program, const std::vector<std::string>& args, pid_t& pid,
                  int out = -1) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&fa, out, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // Our sockets are not all close-on-exec; a browser holding one would keep it open.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int rc = posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return program + ": " + std::strerror(rc);
  return {};
}

// Runs a tool and hands its output to `done` once it ended; short outputs only (one pipe buffer).
void capture(const std::string& program, const std::vector<std::string>& args,
             std::function<void(bool clean, const std::string& out)> done) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  pid_t pid = 0;
  auto err = spawn(program, args, pid, fds[1]);
  ::close(fds[1]);
  if (!err.empty()) {
    ::close(fds[0]);
    return;
  }
  watch(pid, [rd = fds[0], done](bool clean, int) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(rd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    ::close(rd);
    done(clean, out);
  });
}

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

std::filesystem::path findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::filesystem::path p = std::filesystem::path(dir) / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

bool hasDisplay() {
  const char* x = std::getenv("DISPLAY");
  return x && *x;
}

// Runs an xdotool command on the visible windows of the process (chromium sets their
// _NET_WM_PID); without a display or xdotool nothing happens.
void xdotoolOnWindows(ProcessId browser, std::vector<std::string> command) {
  if (!hasDisplay() || !onPath("xdotool")) return;
  // Every condition must hold (--all); the empty name pattern matches any title, and without
  // one xdotool would take the next command for the pattern.
  std::vector<std::string> args{"search", "--all", "--onlyvisible", "--pid", std::to_string(browser), "--name", ""};
  args.insert(args.end(), command.begin(), command.end());
  args.push_back("%@");
  start("xdotool", args, nullptr);
}

}  // namespace

std::string start(const std::string& program, const std::vector<std::string>& args, OnEnd onEnd,
                  ProcessId* pid) {
  pid_t child = 0;
  if (auto err = spawn(program, args, child); !err.empty()) return err;
  if (pid) *pid = child;
  watch(child, std::move(onEnd));
  return {};
}

// The usual names of the Chromium-based browsers, Edge before Chrome before Chromium and Brave.
std::vector<std::filesystem::path> browserCandidates(bool edgeOnly) {
  static const char* const kEdge[] = {"microsoft-edge", "microsoft-edge-stable"};
  static const char* const kOthers[] = {"google-chrome", "google-chrome-stable", "chromium",
                                        "chromium-browser", "brave-browser"};
  std::vector<std::filesystem::path> out;
  auto add = [&](const char* name) {
    if (auto p = findOnPath(name); !p.empty()) out.push_back(p);
  };
  for (auto n : kEdge) add(n);
  if (!edgeOnly)
    for (auto n : kOthers) add(n);
  return out;
}

// Chromium-based browsers refuse to run as root unless their sandbox is switched off, which
// would leave the renderer of a page full of other people's text unconfined: we never pass
// that switch, and say why the browser ended.
std::string browserHint() {
  if (::geteuid() != 0) return {};
  return "Chromium-based browsers refuse to run as root without their sandbox, which Vesk does "
         "not switch off: run Vesk as an ordinary user";
}

std::string open(const std::string& target, OnEnd onEnd) {
  return start("xdg-open", {target}, std::move(onEnd));
}

void setTitle(ProcessId browser, const std::string& title) {
  xdotoolOnWindows(browser, {"set_window", "--name", title});
}

// The urgency hint: the window manager marks the window until it is looked at.
void flash(ProcessId browser) { xdotoolOnWindows(browser, {"set_window", "--urgency", "1"}); }

// Asks the window manager to close the window, as its close button does. Without a window
// manager wmctrl finds no window list and nothing happens.
void close(ProcessId browser) {
  if (!hasDisplay() || !onPath("wmctrl")) return;
  capture("wmctrl", {"-l", "-p"}, [browser](bool clean, const std::string& out) {
    if (!clean) return;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream f(line);
      std::string id, desktop;
      ProcessId pid = 0;
      if (f >> id >> desktop >> pid && pid == browser) start("wmctrl", {"-i", "-c", id}, nullptr);
    }
  });
}

void fatalMessage(const std::string& message) {
  std::fprintf(stderr, "Vesk: %s\n", message.c_str());
  std::fflush(stderr);
  if (!hasDisplay() && !std::getenv("WAYLAND_DISPLAY")) return;
  std::vector<std::string> args;
  std::string tool;
  if (onPath("zenity")) {
    tool = "zenity";
    args = {"--error", "--no-markup", "--title=Vesk", "--text=" + message};
  } else if (onPath("kdialog")) {
    tool = "kdialog";
    args = {"--title", "Vesk", "--error", message};
  } else {
    return;
  }
  pid_t pid = 0;
  if (!spawn(tool, args, pid).empty()) return;
  // The process ends right after this; the dialog is what the user still sees.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vesk::desktop::platform
