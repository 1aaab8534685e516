#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "desktop/desktop.h"

extern char** environ;

namespace vesk::desktop {

// xdg-open gets the target as one argument, never through a shell.
std::string platformOpen(const std::string& target) {
  const char* argv[] = {"xdg-open", target.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) return std::string("xdg-open: ") + std::strerror(rc);
  // Reap it in the background so no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

void showFatalMessage(const std::string& message) {
  std::fprintf(stderr, "Vesk: %s\n", message.c_str());
  std::fflush(stderr);
}

}  // namespace vesk::desktop
