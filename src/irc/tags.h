#pragma once
// Reading IRCv3 message tags: unescaped values and the server's time stamp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "irc/message.h"

namespace vesk::irc {

// The tag's value with the escapes undone ("\:" ";", "\s" space, "\\" "\", "\r", "\n"; a lone
// "\" before anything else is dropped); none when the line has no such tag.
std::optional<std::string> tagValue(const Msg& m, std::string_view name);

// "2011-10-19T16:40:51.620Z" as Unix milliseconds; none unless it is such a UTC time.
std::optional<int64_t> parseServerTime(std::string_view text);
// Unix milliseconds as "2011-10-19T16:40:51.620Z".
std::string formatServerTime(int64_t millis);

}  // namespace vesk::irc
