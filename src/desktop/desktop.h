#pragma once
// The desktop calls the process needs: one implementation per platform.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vesk::desktop {

// Opens an address, a folder or a file with the platform's default handler. Empty on success.
// Every target is recorded; with recordOnly set (tests) nothing is started.
std::string openURL(const std::string& target);
void setRecordOnly(bool on);
// Shows the message (stderr, and a message box where the platform has one) and returns when it
// was dismissed.
void showFatalMessage(const std::string& message);
// The application window's title, flashing and closing. Recorded so they can be inspected, and
// applied to the browser window we started while it runs (where the platform can find it).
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

// The browsers that can show the page as a window of its own, in order of preference; with
// edgeOnly, Edge's alone.
std::vector<std::filesystem::path> browserCandidates(bool edgeOnly = false);

// What a browser is started with: the page as an application window (as an ordinary page when
// appMode is off), in the slot's own profile, and the window size on the profile's first use.
std::vector<std::string> browserArgs(const std::string& address, const std::filesystem::path& profile,
                                     bool firstUse, bool appMode = true);

struct WindowRequest {
  std::string address;
  std::filesystem::path profile;  // the slot's browser profile folder
  bool defaultBrowser = false;    // open a tab of the default browser, start no browser of ours
  bool edgeWindow = false;        // prefer an ordinary Edge window to the application window
};

// What became of the window; each runs on the desktop's own thread.
struct WindowEvents {
  // The browser we started ended after running for a while: the user closed the window.
  std::function<void()> closed;
  // The browser ended at once without an error (it handed the page to one already running), or
  // the default browser's opener ended without an error: whether a page is still there is for
  // the event stream to tell.
  std::function<void()> handedOver;
  // Nothing could show the page; the text says why.
  std::function<void(const std::string&)> failed;
};

// Starts showing the page and returns at once.
void openWindow(const WindowRequest& request, WindowEvents events);

}  // namespace vesk::desktop
