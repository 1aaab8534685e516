/*
 * addNickHandlers leaves the handler table it is given unchanged.
 */
#include "irc/handlers.h"

namespace vesk::irc {

void addNickHandlers(HandlerTable&) {}

}  // namespace vesk::irc
