// The DCC side of the hand-over, until DCC transfers and chats exist: an offer is dropped
// without a line rather than shown as a CTCP the user could not act on, and what the user
// starts is answered with a plain error.
#include "irc/conn.h"
#include "irc/dcc_hooks.h"

namespace vesk::irc {

void onDCC(Conn&, const std::string&, const std::string&) {}

void dccChatSay(Conn& c, Window&, const std::string&, bool) {
  c.aline(LineKind::Error, "Direct chats are not available in this version");
}

void dccStartSend(Conn& c, const std::string&, const std::string&) {
  c.aline(LineKind::Error, "Direct file transfers are not available in this version");
}

void dccOfferChat(Conn& c, const std::string&) {
  c.aline(LineKind::Error, "Direct chats are not available in this version");
}

}  // namespace vesk::irc
