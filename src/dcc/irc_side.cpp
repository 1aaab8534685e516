// The IRC side's calls into DCC. What waits (dialling, listening, the disk) runs on the network
// thread's tasks or the DCC job thread, never here.
#include "dcc/irc_side.h"

#include "dcc/dcc.h"
#include "dcc/negotiate.h"
#include "dcc/transfer.h"
#include "irc/conn.h"

namespace vesk::dcc {

void IrcSide::offer(irc::Conn& c, const std::string& nick, const std::string& target, const std::string& args) {
  onDCC(r_, c, nick, target, args);
}

void IrcSide::chatSay(irc::Conn& c, Window& w, const std::string& text, bool action) {
  dccChatSay(r_, c, w.Key, w.Name, text, action);
}

void IrcSide::startSend(irc::Conn& c, const std::string& nick, const std::string& path) {
  r_.post([&r = r_, cid = c.ID, nick, path] { dccStartSend(r, cid, nick, fsPath(path), path); });
}

void IrcSide::offerChat(irc::Conn& c, const std::string& nick) {
  r_.post([&r = r_, cid = c.ID, nick] { dccOfferChat(r, cid, nick); });
}

void IrcSide::chatClosed(irc::Conn& c, const std::string& key) { dccCloseChat(r_, c.ID, key); }

}  // namespace vesk::dcc
