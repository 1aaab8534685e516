#pragma once
// One chat-log line taken apart for the index: "[YYYY-MM-DD HH:MM:SS] " then "<mode nick> text",
// "-nick- text" or "* text". The live path and the rebuild both read lines this way, so an
// index built either way holds the same rows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::history {

struct LogLine {
  int64_t secs = 0;     // the written local time, counted as if it were UTC: it orders and filters
  std::string prefix;   // "<@bob>", "-bob-", "*" or "" for a line of no known form
  std::string nick;     // of a message or a notice; an action reads "* bob waves" like an event
  std::string text;     // what is searched
};

// Nothing for a line without the time in front (a damaged or foreign line).
std::optional<LogLine> parseLogLine(std::string_view line);
// The line as the log holds it.
std::string logText(int64_t secs, std::string_view prefix, std::string_view text);
// "YYYY-MM-DD HH:MM:SS" from secs, and back; the date alone ("YYYY-MM-DD") reads as its midnight.
std::string timeText(int64_t secs);
std::optional<int64_t> parseTime(std::string_view text);

}  // namespace vesk::history
