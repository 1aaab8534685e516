// Finding and starting the browser that shows the page, and telling what became of it.
#include <boost/asio/post.hpp>
#include <chrono>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "desktop/desktop.h"
#include "desktop/platform.h"
#include "desktop/window_state.h"
#include "desktop/worker.h"

namespace vesk::desktop {

namespace {

using Clock = std::chrono::steady_clock;
// A browser that ends sooner handed the page to another process, or could not start at all; one
// that ran longer showed the window until the user closed it.
constexpr auto kHandOverTime = std::chrono::seconds(4);

// Paths travel as UTF-8 text (on Windows path::string() would give the ANSI code page).
std::string utf8(const std::filesystem::path& p) {
  const auto s = p.u8string();
  return std::string(s.begin(), s.end());
}

struct Candidate {
  std::filesystem::path exe;
  bool appMode = true;
};

struct Running {
  Candidate candidate;
  platform::ProcessId pid = 0;
  Clock::time_point started;
};

// One attempt to show the page: the candidates in order, then the default browser.
class Launch : public std::enable_shared_from_this<Launch> {
 public:
  Launch(WindowRequest req, WindowEvents ev) : req_(std::move(req)), ev_(std::move(ev)) {
    std::error_code ec;
    firstUse_ = !std::filesystem::exists(req_.profile, ec);
  }

  void begin() {
    if (!req_.defaultBrowser) {
      if (req_.edgeWindow)
        for (auto& exe : platform::browserCandidates(true)) candidates_.push_back({exe, false});
      for (auto& exe : platform::browserCandidates(false)) candidates_.push_back({exe, true});
    }
    tryNext();
  }

 private:
  void tryNext() {
    while (next_ < candidates_.size()) {
      const Candidate c = candidates_[next_++];
      std::error_code ec;
      if (!std::filesystem::is_regular_file(c.exe, ec)) continue;
      // The end is reported on this same thread, so after `start` has set the id.
      auto run = std::make_shared<Running>(Running{c, 0, Clock::now()});
      auto self = shared_from_this();
      auto err = platform::start(
          utf8(c.exe), browserArgs(req_.address, req_.profile, firstUse_, c.appMode),
          [self, run](bool clean, int status) { self->browserEnded(*run, clean, status); }, &run->pid);
      if (!err.empty()) {
        notes_.push_back(fmt::format("{}: {}", utf8(c.exe), err));
        continue;
      }
      noteBrowser(run->pid);
      return;
    }
    openDefault();
  }

  void browserEnded(const Running& run, bool clean, int status) {
    forgetBrowser(run.pid);
    if (Clock::now() - run.started > kHandOverTime) {
      if (ev_.closed) ev_.closed();
    } else if (clean) {
      if (ev_.handedOver) ev_.handedOver();
    } else {
      notes_.push_back(fmt::format("{} ended at once with status {}", utf8(run.candidate.exe), status));
      tryNext();
    }
  }

  void openDefault() {
    auto self = shared_from_this();
    // The opener may wait for the browser it started, so its failure can come late (xdg-open
    // tries one browser after another).
    auto err = platform::open(req_.address, [self](bool clean, int status) {
      if (clean) {
        if (self->ev_.handedOver) self->ev_.handedOver();
        return;
      }
      self->notes_.push_back(fmt::format("the default browser could not be opened (status {})", status));
      self->fail();
    });
    if (!err.empty()) {
      notes_.push_back(err);
      fail();
    }
  }

  void fail() {
    std::string why;
    for (const auto& n : notes_) why += (why.empty() ? "" : "; ") + n;
    if (auto hint = platform::browserHint(); !hint.empty()) why += (why.empty() ? "" : "; ") + hint;
    if (ev_.failed) ev_.failed(why.empty() ? "no browser was found" : why);
  }

  WindowRequest req_;
  WindowEvents ev_;
  bool firstUse_ = false;
  std::vector<Candidate> candidates_;
  std::size_t next_ = 0;
  std::vector<std::string> notes_;
};

}  // namespace

std::vector<std::string> browserArgs(const std::string& address, const std::filesystem::path& profile,
                                     bool firstUse, bool appMode) {
  std::vector<std::string> args{
      appMode ? "--app=" + address : address,
      "--user-data-dir=" + utf8(profile),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-features=Translate,msEdgeSidebarV2",
      "--disable-extensions",
      "--autoplay-policy=no-user-gesture-required",
  };
  if (firstUse) args.push_back("--window-size=1280,820");
  return args;
}

void openWindow(const WindowRequest& request, WindowEvents events) {
  auto launch = std::make_shared<Launch>(request, std::move(events));
  boost::asio::post(context(), [launch] { launch->begin(); });
}

}  // namespace vesk::desktop
