#pragma once
// A connection's windows, their history lines and channel members.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk::irc {

struct User {
  std::string Nick;
  std::string Prefix;  // every prefix held, highest first
  std::string Host;    // user@host when known
};

struct Line {
  int64_t ID = 0;
  int64_t Time = 0;  // Unix milliseconds
  std::string Kind, Nick, Mode, Text;
  bool Self = false;
  bool HL = false;
};
nlohmann::json toJson(const Line& l);

inline constexpr size_t kMaxLines = 1500;
inline constexpr size_t kTrimLines = 300;
inline constexpr size_t kSnapshotLines = 400;

struct Window {
  std::string Key, Name, Type, Topic, Modes;
  bool Joined = false;
  std::map<std::string, User> users;  // by lower(nick)
  std::deque<Line> lines;
  bool names = false;
  bool modesKnown = false;
  bool createdShown = false;
  bool modeQueued = false;

  // [nick, prefix, host] triples sorted by nick in byte order.
  nlohmann::json userList() const;
  // {key, name, type, topic, modes, joined}
  nlohmann::json record() const;
  // The newest `max` lines, oldest first.
  nlohmann::json recentLines(size_t max = kSnapshotLines) const;
};

// Process-wide, increasing line ids.
int64_t nextLineID();
int64_t nowMillis();

}  // namespace vesk::irc
