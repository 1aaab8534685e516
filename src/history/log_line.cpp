/*
 * Turns chat-log lines and their times into numbers and back. parseLogLine checks the bracketed
 * time with parseTime, then splits the rest into prefix, nick and text; logText rebuilds a line
 * through timeText. A time counts whole days from 1970-01-01 times 86400 plus the clock, with no
 * time zone.
 */
#include "history/log_line.h"

#include <fmt/format.h>

namespace vesk::history {

namespace {

// Howard Hinnant's days_from_civil and civil_from_days: calendar arithmetic without a time zone.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Traced: 1970-01-02 gives y 1969, era 4, yoe 369, doy 307, doe 135081, and
  // 4*146097+135081-719468 = 1, so day 0 is 1970-01-01.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Reads exactly n digits at `at`; it returns false when the string is too short, so callers need
// no length check first.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  out = 0;
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<int64_t> parseTime(std::string_view t) {
  // A date alone leaves h, mi and s at 0, its midnight; with a time the text must be exactly 19
  // characters.
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (!digits(t, 0, 4, y) || t.size() < 10 || t[4] != '-' || !digits(t, 5, 2, mo) || t[7] != '-' ||
      !digits(t, 8, 2, d))
    return std::nullopt;
  if (t.size() > 10) {
    if (t.size() != 19 || t[10] != ' ' || !digits(t, 11, 2, h) || t[13] != ':' || !digits(t, 14, 2, mi) ||
        t[16] != ':' || !digits(t, 17, 2, s))
      return std::nullopt;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
}

std::string timeText(int64_t secs) {
  // Floor division, so a time before 1970 keeps a clock from 0 to 86399: secs -1 gives days -1 and
  // rest 86399, that is 1969-12-31 23:59:59.
  const int64_t days = secs / 86400 - (secs % 86400 < 0 ? 1 : 0);
  const int64_t rest = secs - days * 86400;
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", y, m, d, rest / 3600, rest / 60 % 60, rest % 60);
}

std::optional<LogLine> parseLogLine(std::string_view line) {
  // A line needs at least 22 bytes: '[', the 19 time characters, ']' and a space.
  if (line.size() < 22 || line[0] != '[' || line[20] != ']' || line[21] != ' ') return std::nullopt;
  auto secs = parseTime(line.substr(1, 19));
  if (!secs) return std::nullopt;
  LogLine out;
  out.secs = *secs;
  std::string_view rest = line.substr(22);
  const size_t sp = rest.find(' ');
  const std::string_view head = rest.substr(0, sp);
  const std::string_view text = sp == std::string_view::npos ? std::string_view() : rest.substr(sp + 1);
  // The prefix keeps its marks: "[1970-01-02 00:00:00] <@bob> hi" gives prefix "<@bob>", nick
  // "bob" and text "hi".
  auto known = [&](std::string_view nick) {
    out.prefix = std::string(head);
    out.nick = std::string(nick);
    out.text = std::string(text);
    return out;
  };
  if (sp != std::string_view::npos) {
    if (head.size() > 2 && head.front() == '<' && head.back() == '>') {
      // The mode characters in front of the nick are the same few symbols the server named.
      std::string_view nick = head.substr(1, head.size() - 2);
      const size_t start = nick.find_first_not_of("~&@%+!.");
      return known(start == std::string_view::npos ? nick : nick.substr(start));
    }
    if (head.size() > 2 && head.front() == '-' && head.back() == '-') return known(head.substr(1, head.size() - 2));
    if (head == "*") return known({});
  }
  // With no space after the time, or a head of no known form, the whole rest is the text and
  // prefix and nick stay empty.
  out.text = std::string(rest);
  return out;
}

std::string logText(int64_t secs, std::string_view prefix, std::string_view text) {
  // With no prefix there is no second space, so a line of no known form is written back as it was
  // read.
  if (prefix.empty()) return fmt::format("[{}] {}", timeText(secs), text);
  return fmt::format("[{}] {} {}", timeText(secs), prefix, text);
}

}  // namespace vesk::history
