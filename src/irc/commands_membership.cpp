/*
 * addMembershipHandlers leaves the handler table it is given unchanged.
 */
#include "irc/handlers.h"

namespace vesk::irc {

void addMembershipHandlers(HandlerTable&) {}

}  // namespace vesk::irc
