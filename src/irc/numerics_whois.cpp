#include "irc/handlers.h"

namespace vesk::irc {

void addWhoisHandlers(HandlerTable&) {}

}  // namespace vesk::irc
