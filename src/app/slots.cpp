/*
 * Claims the first free numbered window slot by taking its lock file in the data folder. When no
 * slot can be locked, it falls back to a per-process folder in the temporary directory, with slot
 * 0 and no lock.
 */
#include "app/slots.h"

#include <fmt/format.h>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace vesk::app {

// Self-move is skipped because release() would close the descriptor that is then copied back.
SlotLock& SlotLock::operator=(SlotLock&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

std::string slotName(int slot) { return slot == 1 ? "window" : fmt::format("window{}", slot); }

ClaimedSlot claimSlot(const std::filesystem::path& dataDir, int count) {
  for (int slot = 1; slot <= count; ++slot) {
    const std::string name = slotName(slot);
    SlotLock lock = lockSlot(dataDir / (name + ".lock"));
    if (lock.held()) return {slot, std::move(lock), dataDir / name};
  }
  std::error_code ec;
  auto tmp = std::filesystem::temp_directory_path(ec);
  if (ec) tmp = ".";
  return {0, SlotLock(), tmp / fmt::format("Vesk-window-{}", static_cast<long>(::getpid()))};
}

}  // namespace vesk::app
