#include <mutex>

#include "desktop/desktop.h"

namespace vesk::desktop {

// Starts the platform's handler; one definition per platform.
std::string platformOpen(const std::string& target);

namespace {
std::mutex mu;
WindowRecord record;
bool recordOnly = false;
}  // namespace

std::string openURL(const std::string& target) {
  {
    std::lock_guard lk(mu);
    record.opened.push_back(target);
    if (recordOnly) return {};
  }
  return platformOpen(target);
}

void setRecordOnly(bool on) {
  std::lock_guard lk(mu);
  recordOnly = on;
}

void setWindowTitle(const std::string& title) {
  std::lock_guard lk(mu);
  record.title = title;
}

void flashWindow() {
  std::lock_guard lk(mu);
  ++record.flashes;
}

void closeWindow() {
  std::lock_guard lk(mu);
  ++record.closes;
}

WindowRecord windowRecord() {
  std::lock_guard lk(mu);
  return record;
}

}  // namespace vesk::desktop
