#pragma once
// The desktop calls the process needs: one implementation per platform.
#include <string>
#include <vector>

namespace vesk::desktop {

// Opens an address, a folder or a file with the platform's default handler. Empty on success.
// Every target is recorded; with recordOnly set (tests) nothing is started.
std::string openURL(const std::string& target);
void setRecordOnly(bool on);
// Shows the message (stderr, and a message box where the platform has one).
void showFatalMessage(const std::string& message);
// The application window's title, flashing and closing. Recorded so they can be inspected
// where no window of ours exists.
void setWindowTitle(const std::string& title);
void flashWindow();
void closeWindow();

struct WindowRecord {
  std::string title;
  int flashes = 0;
  int closes = 0;
  std::vector<std::string> opened;  // targets given to openURL, in order
};
WindowRecord windowRecord();

}  // namespace vesk::desktop
