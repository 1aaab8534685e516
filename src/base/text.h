#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// s without leading and trailing ASCII white space.
std::string_view trimSpace(std::string_view s);
// The same as a string of its own, for text that outlives what it was cut from.
inline std::string trimCopy(std::string_view s) { return std::string(trimSpace(s)); }
// The first value that is not blank, without its surrounding white space; "" when none is.
std::string firstNonEmpty(std::initializer_list<std::string_view> values);
std::string firstNonEmpty(const std::vector<std::string>& values);

// "1d 2h 3m 4s"; zero days, hours and minutes are left out, seconds never are.
std::string fmtDuration(std::int64_t seconds);

// Unix seconds in the local time zone; nullopt when the system cannot convert them.
std::optional<std::tm> localTime(std::int64_t unixSeconds);

// Unix seconds as local time, e.g. "Tue Mar 5 14:07:09 2024"; text that is not a decimal
// integer comes back unchanged.
std::string unixDate(std::string_view text);

// Removes IRC formatting codes: \003 colours (up to two digits, optionally "," and up to two
// more), \004 hex colours (six hex digits, optionally "," and six more), and the single bytes
// \002 \017 \021 \026 \035 \036 \037.
std::string stripCodes(std::string_view text);

// A signed decimal integer, 0 when the text is not one (or does not fit).
int64_t decimalOrZero(std::string_view s);

}  // namespace vesk
