#include "irc/handlers.h"

namespace vesk::irc {

void addListHandlers(HandlerTable&) {}

}  // namespace vesk::irc
