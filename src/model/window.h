#pragma once
// A connection's windows, their history lines and channel members.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/kinds.h"

namespace vesk {

struct User {
  std::string Nick;
  std::string Prefix;  // every prefix held, highest first
  std::string Host;    // user@host when known
  bool Away = false;      // known from away-notify (and our own away replies)
  std::string Account{};  // the services account they are logged in to, when known
};

struct Line {
  int64_t ID = 0;
  int64_t Time = 0;  // Unix milliseconds
  LineKind Kind = LineKind::Info;
  std::string Nick, Mode, Text;
  bool Self = false;
  bool HL = false;
  std::string MsgID{};  // the server's msgid tag, when it gave one
};

inline constexpr size_t kMaxLines = 1500;
inline constexpr size_t kTrimLines = 300;
inline constexpr size_t kSnapshotLines = 400;
// What one line and one window may hold, whatever a server sends: a longer text is cut and
// marked, and a window over its budget loses its oldest lines first.
inline constexpr size_t kMaxLineText = 8192;
// A nick (or server name) longer than this is no real one: lines from it, member entries and
// renames to it are ignored, so names held per member stay small.
inline constexpr size_t kMaxNickBytes = 255;
// Windows per connection; opening one more closes the quietest.
inline constexpr size_t kMaxWindows = 500;
inline constexpr size_t kWindowBudget = 4u << 20;
inline constexpr const char* kCutMark = " [\u2026 cut]";

// Process-wide, increasing window serials.
uint64_t nextWindowSerial();

struct Window {
  // Tells a window from a later one under the same key (closed and opened again).
  uint64_t serial = nextWindowSerial();
  std::string Key, Name;
  WinType Type = WinType::Status;
  std::string Topic, Modes;
  bool Joined = false;
  std::map<std::string, User> users;  // by lower(nick)
  std::deque<Line> lines;
  bool names = false;
  bool modesKnown = false;
  bool createdShown = false;
  bool modeQueued = false;
  size_t lineBytes = 0;  // text bytes held by `lines`
  // chathistory: the msgids of the lines held (a replay drops lines already here), the newest
  // server time heard in this window, and whether the link was lost while it was live.
  std::unordered_set<std::string> msgIDs;
  int64_t heardAt = 0;
  bool missed = false;

  // Appends a line, then trims: 300 oldest lines past 1500, and oldest first past the budget.
  void push(Line l);
  // Puts older lines (oldest first) before the first one held, as many of the newest of them as
  // fit under the line cap and the byte budget; returns how many went in (the last ones).
  size_t prepend(std::vector<Line>& older);
  void dropFront(size_t n);
};

// The text as stored: past kMaxLineText bytes it is cut on a character boundary and marked.
std::string boundedText(std::string text);

// Process-wide, increasing line ids.
int64_t nextLineID();
// The first of `n` increasing ids below every id given so far, for lines put before the first
// line of a window.
int64_t olderLineIDs(size_t n);
int64_t nowMillis();

}  // namespace vesk
