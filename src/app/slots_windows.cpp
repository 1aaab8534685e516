// A lock file held open without delete sharing cannot be deleted, so a file that can be
// deleted was left behind by an ended instance.
#include <windows.h>

#include "app/slots.h"

namespace vesk::app {

void SlotLock::release() {
  if (fd_ >= 0) CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd_)));
  fd_ = -1;
}

SlotLock lockSlot(const std::filesystem::path& lockFile) {
  if (!DeleteFileW(lockFile.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return SlotLock();
  HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return SlotLock();
  return SlotLock(static_cast<int>(reinterpret_cast<intptr_t>(h)));
}

}  // namespace vesk::app
