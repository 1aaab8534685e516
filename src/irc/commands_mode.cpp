/*
 * addModeHandlers leaves the handler table it is given unchanged.
 */
#include "irc/handlers.h"

namespace vesk::irc {

void addModeHandlers(HandlerTable&) {}

}  // namespace vesk::irc
