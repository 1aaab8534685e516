#include "irc/handlers.h"

namespace vesk::irc {

void addInfoHandlers(HandlerTable&) {}

}  // namespace vesk::irc
