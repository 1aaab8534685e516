#include <mutex>

#include "desktop/desktop.h"

namespace vesk::desktop {

namespace {
std::mutex mu;
WindowRecord record;
}  // namespace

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
