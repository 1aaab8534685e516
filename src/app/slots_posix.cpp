#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/slots.h"

namespace vesk::app {

void SlotLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// An open file can be deleted here, so deleting it tells nothing about a live owner.
// The owner holds an exclusive advisory lock instead; a stale file is simply reused.
SlotLock lockSlot(const std::filesystem::path& lockFile) {
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return SlotLock();
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return SlotLock();
  }
  return SlotLock(fd);
}

}  // namespace vesk::app
