#include "irc/handlers.h"

namespace vesk::irc {

void addChannelInfoHandlers(HandlerTable&) {}

}  // namespace vesk::irc
