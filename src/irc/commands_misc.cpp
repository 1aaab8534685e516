/*
 * addServerCommandHandlers leaves the handler table it is given unchanged.
 */
#include "irc/handlers.h"

namespace vesk::irc {

void addServerCommandHandlers(HandlerTable&) {}

}  // namespace vesk::irc
