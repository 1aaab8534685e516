/*
 * Undoes tag escapes and converts server-time stamps to and from Unix milliseconds. The
 * std::chrono calendar types do the leap-year and day-count arithmetic in both directions.
 */
#include "irc/tags.h"

#include <chrono>

#include <fmt/format.h>

namespace vesk::irc {

std::optional<std::string> tagValue(const Msg& m, std::string_view name) {
  if (!m.Tags) return std::nullopt;
  auto it = m.Tags->find(std::string(name));
  if (it == m.Tags->end()) return std::nullopt;
  const std::string& raw = it->second;
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    // A backslash at the very end of the value is dropped.
    if (++i == raw.size()) break;
    switch (raw[i]) {
      case ':': out += ';'; break;
      case 's': out += ' '; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      // This turns "\\" into one backslash and drops the backslash before any other character.
      default: out += raw[i]; break;
    }
  }
  return out;
}

namespace {

// Exactly `width` digits at `at`.
std::optional<int> fixedDigits(std::string_view s, size_t at, size_t width) {
  // This also rejects a field that runs past the end of the text.
  if (at + width > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<int64_t> parseServerTime(std::string_view s) {
  // YYYY-MM-DDThh:mm:ss[.fraction]Z
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
      s.back() != 'Z')
    return std::nullopt;
  const auto y = fixedDigits(s, 0, 4), mo = fixedDigits(s, 5, 2), d = fixedDigits(s, 8, 2);
  const auto h = fixedDigits(s, 11, 2), mi = fixedDigits(s, 14, 2), sec = fixedDigits(s, 17, 2);
  // A second of 60 is accepted as a leap second and rolls over into the next minute.
  if (!y || !mo || !d || !h || !mi || !sec || *h > 23 || *mi > 59 || *sec > 60) return std::nullopt;
  int64_t millis = 0;
  // This is the text between the seconds and the Z: in "...:51.620Z" (24 chars), substr(19, 4)
  // gives ".620".
  const std::string_view frac = s.substr(19, s.size() - 20);
  if (!frac.empty()) {
    if (frac[0] != '.' || frac.size() < 2) return std::nullopt;
    for (size_t i = 1; i < frac.size(); ++i) {
      if (frac[i] < '0' || frac[i] > '9') return std::nullopt;
      // Digits after the third are still checked but cut off, so ".6209" gives 620 ms.
      if (i <= 3) millis = millis * 10 + (frac[i] - '0');
    }
    // ".5" has size 2, so the loop multiplies by 10 twice (i = 2, 3), giving 500.
    for (size_t i = frac.size(); i <= 3; ++i) millis *= 10;  // ".5" is 500 ms
  }
  using namespace std::chrono;
  const year_month_day ymd{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // This rejects dates such as February 30 or month 13, which passed the digit checks.
  if (!ymd.ok()) return std::nullopt;
  const auto at = sys_days{ymd} + hours{*h} + minutes{*mi} + seconds{*sec};
  return duration_cast<milliseconds>(at.time_since_epoch()).count() + millis;
}

std::string formatServerTime(int64_t millis) {
  using namespace std::chrono;
  const sys_time<milliseconds> at{milliseconds{millis}};
  // floor, unlike truncation, puts negative times on the earlier day, so the time of day stays
  // non-negative.
  const auto day = floor<days>(at);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> t{at - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), t.hours().count(),
                     t.minutes().count(), t.seconds().count(), t.subseconds().count());
}

}  // namespace vesk::irc
