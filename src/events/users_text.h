#pragma once
// The `users` event serialized as Hub::serialize would, written straight from the member list:
// a list of tens of thousands of members costs one pass and no JSON tree.
#include <string>

#include "irc/window.h"

namespace vesk::events {

std::string usersText(const std::string& cid, const irc::Window& w);

}  // namespace vesk::events
