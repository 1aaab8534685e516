// Friends list: MONITOR or ISON presence of the settings' NotifyList.
#include "irc/conn.h"
#include "irc/handlers.h"

namespace vesk::irc {

void Conn::startNotify() {}

void Conn::setOnline(const std::string&, bool) {}

std::vector<std::string> Conn::onlineList() const { return {}; }

void addFriendsHandlers(HandlerTable&) {}

}  // namespace vesk::irc
