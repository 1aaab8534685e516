/*
 * Small text helpers: white-space trimming, picking the first non-blank value, duration and
 * Unix-date formatting, local-time conversion, removal of IRC formatting codes and strict decimal
 * parsing. The code-length helpers measure each colour code so stripCodes can skip it whole.
 * unixDate parses with from_chars and formats through localTime with fixed English names.
 */
#include "base/text.h"

#include <charconv>
#include <ctime>

#include <fmt/format.h>

namespace vesk {

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

template <class Range>
std::string firstNonEmptyOf(const Range& values) {
  for (const auto& v : values) {
    const std::string_view t = trimSpace(v);
    if (!t.empty()) return std::string(t);
  }
  return {};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool sixHexAt(std::string_view s, std::size_t i) {
  // Checks i against the size first so that s.size() - i cannot wrap around.
  if (i > s.size() || s.size() - i < 6) return false;
  for (std::size_t k = 0; k < 6; ++k)
    if (!isHex(s[i + k])) return false;
  return true;
}

// Length of the \003 code starting at i (i points at the \003).
std::size_t colourCodeLen(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  auto digits = [&](std::size_t at) {
    std::size_t n = 0;
    while (n < 2 && at + n < s.size() && isDigit(s[at + n])) ++n;
    return n;
  };
  const std::size_t fg = digits(j);
  // A bare \003 with no digit is one byte long. A comma counts only when a digit follows it, so in
  // "\0034,x" the code ends before the comma.
  if (fg == 0) return 1;
  j += fg;
  if (j < s.size() && s[j] == ',') {
    const std::size_t bg = digits(j + 1);
    if (bg > 0) j += 1 + bg;
  }
  return j - i;
}

// Length of the \004 code starting at i.
std::size_t hexColourCodeLen(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (!sixHexAt(s, j)) return 1;
  j += 6;
  // The background part is taken only when six hex digits follow the comma; otherwise the comma
  // stays in the text.
  if (j < s.size() && s[j] == ',' && sixHexAt(s, j + 1)) j += 7;
  return j - i;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string firstNonEmpty(std::initializer_list<std::string_view> values) {
  return firstNonEmptyOf(values);
}

std::string firstNonEmpty(const std::vector<std::string>& values) {
  return firstNonEmptyOf(values);
}

std::string fmtDuration(std::int64_t s) {
  // Worked example: 93784 gives 1 day, 2 hours (7384 / 3600), 3 minutes and 4 seconds, so "1d 2h
  // 3m 4s"; 60 gives "1m 0s".
  const std::int64_t days = s / 86400;
  const std::int64_t hours = s % 86400 / 3600;
  const std::int64_t minutes = s % 3600 / 60;
  const std::int64_t seconds = s % 60;
  std::string out;
  if (days > 0) out += fmt::format("{}d ", days);
  if (hours > 0) out += fmt::format("{}h ", hours);
  if (minutes > 0) out += fmt::format("{}m ", minutes);
  out += fmt::format("{}s", seconds);
  return out;
}

std::optional<std::tm> localTime(std::int64_t unixSeconds) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
#ifdef _WIN32
  // The C runtime there refuses times before 1970: the calendar repeats every 28 years (leap
  // days and weekdays alike, between 1901 and 2099), so a time back to 1914 is read three such
  // cycles on and set back.
  constexpr std::int64_t k28Years = 883612800;
  // Only times from -2 * k28Years, around 1914, up to just before 1970 take this path. Moved 84
  // years on, they fall between 1998 and 2054, where localtime_s works, and the year is then set
  // back.
  if (unixSeconds < 0 && unixSeconds >= -2 * k28Years) {
    const auto later = static_cast<std::time_t>(unixSeconds + 3 * k28Years);
    if (localtime_s(&tm, &later) != 0) return std::nullopt;
    tm.tm_year -= 3 * 28;
    return tm;
  }
  if (localtime_s(&tm, &t) != 0) return std::nullopt;
#else
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
#endif
  return tm;
}

std::string unixDate(std::string_view text) {
  // Like a base-10 integer parse: optional sign, digits only, the whole text.
  std::string_view digits = text;
  // from_chars takes a leading minus but not a plus, so the plus is removed here and must be
  // followed by a digit: "+-5" and "+" come back as they were.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.empty() || !isDigit(digits.front())) return std::string(text);
  }
  std::int64_t secs = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), secs);
  // Anything around the number, such as "12x" or " 12", returns the text unchanged, and so does a
  // value too large for int64.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::string(text);

  const auto local = localTime(secs);
  if (!local) return std::string(text);
  const std::tm& tm = *local;
  // English names whatever the user's locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // tm_year counts from 1900 and is widened before the addition so that extreme years cannot
  // overflow int.
  return fmt::format("{} {} {} {:02}:{:02}:{:02} {:04}", kDays[tm.tm_wday], kMonths[tm.tm_mon],
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     static_cast<std::int64_t>(tm.tm_year) + 1900);
}

std::string stripCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    switch (text[i]) {
      case '\003':
        i += colourCodeLen(text, i);
        break;
      case '\004':
        i += hexColourCodeLen(text, i);
        break;
      // Each of these is a one-byte toggle; dropping it leaves the surrounding text as it was.
      case '\002': case '\017': case '\021': case '\026':
      case '\035': case '\036': case '\037':
        ++i;
        break;
      default:
        out.push_back(text[i]);
        ++i;
    }
  }
  return out;
}

int64_t decimalOrZero(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    // Refuses "+-5", which from_chars would otherwise read as -5 once the plus is gone.
    if (s.starts_with('-')) return 0;
  }
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Out-of-range values make from_chars report an error, so they come back as 0, like text that is
  // not a number.
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

}  // namespace vesk
