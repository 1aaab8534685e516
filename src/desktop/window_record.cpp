#include <boost/asio/post.hpp>
#include <mutex>

#include "desktop/desktop.h"
#include "desktop/platform.h"
#include "desktop/window_state.h"
#include "desktop/worker.h"

namespace vesk::desktop {

namespace {
std::mutex mu;
WindowRecord record;
bool recordOnly = false;
platform::ProcessId browser = 0;  // the running browser that shows our window; 0: none

// Runs `call` on the desktop thread for the browser that shows our window, if one runs. Without
// one the desktop thread is never started from here (the network thread must not wait for it).
template <class F>
void withBrowser(F call) {
  platform::ProcessId pid = 0;
  {
    std::lock_guard lk(mu);
    pid = browser;
  }
  if (pid != 0) boost::asio::post(context(), [pid, call] { call(pid); });
}
}  // namespace

void noteBrowser(platform::ProcessId pid) {
  std::lock_guard lk(mu);
  browser = pid;
}

void forgetBrowser(platform::ProcessId pid) {
  std::lock_guard lk(mu);
  if (browser == pid) browser = 0;
}

std::string openURL(const std::string& target) {
  {
    std::lock_guard lk(mu);
    record.opened.push_back(target);
    if (recordOnly) return {};
  }
  return platform::open(target, [](bool, int) {});
}

void setRecordOnly(bool on) {
  std::lock_guard lk(mu);
  recordOnly = on;
}

void setWindowTitle(const std::string& title) {
  {
    std::lock_guard lk(mu);
    record.title = title;
  }
  withBrowser([title](platform::ProcessId pid) { platform::setTitle(pid, title); });
}

void flashWindow() {
  {
    std::lock_guard lk(mu);
    ++record.flashes;
  }
  withBrowser([](platform::ProcessId pid) { platform::flash(pid); });
}

void closeWindow() {
  {
    std::lock_guard lk(mu);
    ++record.closes;
  }
  withBrowser([](platform::ProcessId pid) { platform::close(pid); });
}

WindowRecord windowRecord() {
  std::lock_guard lk(mu);
  return record;
}

void showFatalMessage(const std::string& message) { platform::fatalMessage(message); }

std::vector<std::filesystem::path> browserCandidates(bool edgeOnly) {
  return platform::browserCandidates(edgeOnly);
}

}  // namespace vesk::desktop
