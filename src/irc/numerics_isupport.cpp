#include "irc/handlers.h"

namespace vesk::irc {

void addIsupportHandlers(HandlerTable&) {}

}  // namespace vesk::irc
