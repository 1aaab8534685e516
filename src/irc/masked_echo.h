#pragma once
#include <string>

namespace vesk::irc {

// The echo of a text sent to a service: "identify secret" shows as "identify ********" (and
// likewise "register ..."), so a password never reaches the window or the chat log.
std::string maskedEcho(const std::string& text);

}  // namespace vesk::irc
