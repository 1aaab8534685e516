#pragma once
// Chat logs: with the setting Logging on, every line added to a window is appended as plain text
// to <data folder>/logs/<network>/<window>.log.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "irc/log_file.h"
#include "model/window.h"

namespace vesk::irc {

class Conn;

// The log form of one line: "[YYYY-MM-DD HH:MM:SS] " in local time from the line's own Time,
// then by kind "<mode nick> text", "* nick text", "-nick- text" (a notice with a nick) or
// "* text"; formatting codes removed.
std::string plainLine(const Line& l);

// A network or window name as one file name. Backslash, / : * ? " < > | and the control
// characters U+0000 to U+001F become "_". A result that is empty or made only of dots and
// spaces (".", "..", "...", " . ") would name no file of its own, or the folder above on some
// systems, so each of its characters becomes "_", and the empty name becomes "_":
// ".." -> "__", "." -> "_", "" -> "_", "../.." -> ".._..", "a/b:c" -> "a_b_c".
std::string safeName(std::string_view name);

// <dataDir>/logs/<safeName(network)>/<safeName(window)>.log: always two names below "logs".
std::filesystem::path logPath(const std::filesystem::path& dataDir, std::string_view network,
                              std::string_view window);

// A connection's open log files, guarded by its lock. Each write is one append call on a handle
// opened with append-only access, so two connections sharing a file both keep every line. A
// handle is reopened when its path no longer names the file it holds (deleted, moved away,
// replaced), and closed when it was not written for `idle` (checked at each write), when the
// least recently written one must make room, on close(key) and on closeAll().
//
// Between hold() and flush() appends are gathered per file and written by flush(), one call per
// file: a burst of lines read together costs one write and one identity check per file instead
// of two calls per line. Every other way out (close, closeAll, eviction, a line written while
// disconnected, destruction) writes what was gathered first, so nothing is lost or reordered.
class ChatLog {
 public:
  static constexpr std::size_t kOpenFiles = 8;

  // maxOpen 0 opens and closes the file for every line.
  explicit ChatLog(std::size_t maxOpen = kOpenFiles,
                   std::chrono::milliseconds idle = std::chrono::seconds(60));
  ~ChatLog() { closeAll(); }
  ChatLog(const ChatLog&) = delete;
  ChatLog& operator=(const ChatLog&) = delete;
  // Writes what this one gathered, then takes over the other's files.
  ChatLog& operator=(ChatLog&& o);

  // Appends `text` to `file`, the log of window `key`, creating its folders when it must be
  // opened. keepOpen false closes every handle and writes through a fresh one: a connection
  // that is not connected keeps no file open. Failures are silent.
  void append(const std::string& key, const std::filesystem::path& file, std::string_view text,
              bool keepOpen = true) {
#ifdef _WIN32
    const std::u8string id = file.u8string();  // native() is UTF-16 there
    append(key, std::string_view(reinterpret_cast<const char*>(id.data()), id.size()), [&] { return file; }, text,
           keepOpen);
#else
    append(key, file.native(), [&] { return file; }, text, keepOpen);
#endif
  }
  // The same, where `id` names the file (the names it is made from) and `file` builds its path
  // only when it must be opened: the path costs more to build than a line costs to log.
  void append(const std::string& key, std::string_view id, const std::function<std::filesystem::path()>& file,
              std::string_view text, bool keepOpen = true);
  // Gathers appends until flush().
  void hold() { held_ = true; }
  // Writes everything gathered and ends a hold.
  void flush();
  void close(const std::string& key);
  void closeAll();
  std::size_t openCount() const { return open_.size(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Open {
    std::string key;
    std::string id;
    std::filesystem::path path;
    AppendFile file;
    Clock::time_point used;
    std::string pending;  // gathered during a hold
  };
  static void write(Open& o);
  // Writes what `o` gathered, then forgets it.
  void drop(std::vector<Open>::iterator it);

  std::size_t maxOpen_;
  std::chrono::milliseconds idle_;
  bool held_ = false;
  std::vector<Open> open_;  // a handful: a scan beats a map
};

// Writes the line to the window's log when the setting Logging is on. On the network thread.
void logLine(Conn& c, const Window& w, const Line& l);

}  // namespace vesk::irc
