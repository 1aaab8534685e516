// PRIVMSG and NOTICE: routing to windows, highlight, ignore, CTCP.
#include "irc/conn.h"
#include "irc/handlers.h"

namespace vesk::irc {

Window* Conn::routeFromNick(const std::string&) { return nullptr; }
bool Conn::highlight(const std::string&) const { return false; }
bool Conn::hlNick(const std::string&) const { return false; }
void Conn::ctcpReply(const std::string&, const std::string&, const std::string&) {}

void addMessageHandlers(HandlerTable&) {}

}  // namespace vesk::irc
