#pragma once
// Other IRC clients as DCC peers: WeeChat (headless, driven through its FIFO) and irssi (under a
// pseudo-terminal, driven by typed commands), each in a throw-away home folder, connected to the
// test's InspIRCd over loopback and auto-joined to #t. Both accept incoming offers by themselves
// and advertise 127.0.0.1.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace vesk::test {

// `n` random bytes (not for secrets): the content of test files.
std::string randomBytes(std::size_t n);
void writeBytes(const std::filesystem::path& p, const std::string& bytes);
std::string readBytes(const std::filesystem::path& p);
// Polls until the file exists with exactly `size` bytes.
bool waitForFileSize(const std::filesystem::path& p, std::uintmax_t size, std::chrono::milliseconds timeout);
// Polls until the text file contains `needle`.
bool waitForFileText(const std::filesystem::path& p, const std::string& needle, std::chrono::milliseconds timeout);

// What both peers share: the home folder, the download folder, the process and its output.
class DccPeer {
 public:
  ~DccPeer();
  DccPeer(const DccPeer&) = delete;
  DccPeer& operator=(const DccPeer&) = delete;

  const std::string& nick() const { return nick_; }
  const std::filesystem::path& home() const { return home_.path(); }
  // Where the peer saves the files it receives.
  std::filesystem::path downloads() const { return home() / "downloads"; }
  pid_t pid() const { return pid_; }
  bool running();
  // The end of what the process printed, for failure messages.
  std::string outputTail(std::size_t bytes = 4000) const;

 protected:
  explicit DccPeer(std::string nick);
  // Starts argv[0] with the given environment additions. With `terminal` the child gets a
  // pseudo-terminal of 160x50 whose output is read (and kept in part) by a thread; else its
  // output goes to console.log in the home folder and standard input is /dev/null.
  void launch(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool terminal);
  // Writes to the terminal as if typed.
  void type(const std::string& text);
  void stop();

  std::string nick_;
  TempDir home_;

 private:
  void pump();

  pid_t pid_ = -1;
  int pty_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread reader_;
  mutable std::mutex outMu_;
  std::string out_;  // terminal output, newest part only
};

// weechat-headless with only the irc, xfer, logger and fifo plugins.
class WeechatPeer : public DccPeer {
 public:
  static constexpr const char* kBinary = "/usr/bin/weechat-headless";
  // Why the peer cannot run here, or none when it can.
  static std::optional<std::string> unavailable();
  // Starts and connects to 127.0.0.1:ircPort as `nick`; waits until #t is joined. Throws with the
  // peer's logs when it does not get there in `timeout`.
  WeechatPeer(int ircPort, const std::string& nick, std::chrono::milliseconds timeout);
  ~WeechatPeer();

  // A command in the server buffer: "/dcc send vtest /path/file" and the like.
  void command(const std::string& cmd);
  // Text typed into the buffer with the given full name (plain text or a command).
  void input(const std::string& buffer, const std::string& text);
  // The buffer of a DCC chat with `nick`.
  std::string chatBuffer(const std::string& nick) const { return "xfer.irc_dcc." + kServer + "." + nick; }

  // Log files kept by the logger plugin, written at once.
  std::filesystem::path coreLog() const { return home() / "logs" / "core.weechat.weechatlog"; }
  std::filesystem::path chatLog(const std::string& nick) const {
    return home() / "logs" / (chatBuffer(nick) + ".weechatlog");
  }
  // Every log the peer wrote, for failure messages.
  std::string logs() const;

  static inline const std::string kServer = "vesktest";

 private:
  void fifoWrite(const std::string& line);
};

// irssi in a pseudo-terminal; passive offers need `get`.
class IrssiPeer : public DccPeer {
 public:
  static constexpr const char* kBinary = "/usr/bin/irssi";
  static std::optional<std::string> unavailable();
  IrssiPeer(int ircPort, const std::string& nick, std::chrono::milliseconds timeout);
  ~IrssiPeer();

  // A typed command line, such as "/dcc send -passive vtest \"/path/my file\"".
  void command(const std::string& cmd);
  // The chat logs (autolog) of this peer's network, for failure messages.
  std::string logs() const;

  static inline const std::string kNetwork = "vesktest";
};

}  // namespace vesk::test
