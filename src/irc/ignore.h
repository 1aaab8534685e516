#pragma once
// The user's ignore masks, tested against a message's sender.
#include "irc/message.h"

namespace vesk::irc {

class Conn;

// True when the sender nick!user@host matches one of the settings' Ignores. A bare nick entry
// (no "!" and no "@") ignores that nick from every address. A message without a sender nick is
// never ignored.
bool ignored(const Conn& c, const Msg& m);

}  // namespace vesk::irc
