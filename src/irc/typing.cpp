// Typing notices: the "+typing" client tag on TAGMSG, both ways.
#include "irc/conn.h"
#include "irc/handlers.h"

namespace vesk::irc {

bool Conn::typingAllowed() const { return false; }

void Conn::sendTyping(const std::string&, const std::string&) {}

void Conn::typingFrom(const Msg&, const std::string&) {}

void addTypingHandlers(HandlerTable&) {}

}  // namespace vesk::irc
