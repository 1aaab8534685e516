#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace vesk::app {

constexpr int kSlotCount = 30;

// An open, claimed lock file; closed (never deleted) when released or destroyed.
class SlotLock {
 public:
  SlotLock() = default;
  explicit SlotLock(int fd) : fd_(fd) {}
  SlotLock(SlotLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  SlotLock& operator=(SlotLock&& o) noexcept;
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;
  ~SlotLock() { release(); }
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

// "window" for slot 1, "window2" … "window30" after it.
std::string slotName(int slot);
SlotLock lockSlot(const std::filesystem::path& lockFile);

struct ClaimedSlot {
  int slot = 0;  // 0: none could be claimed
  SlotLock lock;
  std::filesystem::path profileDir;
};
ClaimedSlot claimSlot(const std::filesystem::path& dataDir, int count = kSlotCount);

}  // namespace vesk::app
