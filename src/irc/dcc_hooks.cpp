// The IRC side's calls into DCC. What waits (dialling, listening, the disk) runs on the network
// thread's tasks or the DCC job thread, never here.
#include "irc/dcc_hooks.h"

#include "dcc/negotiate.h"
#include "dcc/transfer.h"
#include "irc/app_hooks.h"
#include "irc/conn.h"

namespace vesk::irc {

void onDCC(Conn& c, const std::string& nick, const std::string& target, const std::string& args) {
  dcc::onDCCLocked(c.env.app.dccRegistry(), c, nick, target, args);
}

void dccChatSay(Conn& c, Window& w, const std::string& text, bool action) {
  dcc::dccChatSayLocked(c.env.app.dccRegistry(), c, w.Key, w.Name, text, action);
}

void dccStartSend(Conn& c, const std::string& nick, const std::string& path) {
  auto& r = c.env.app.dccRegistry();
  r.post([&r, cid = c.ID, nick, path] { dcc::dccStartSend(r, cid, nick, dcc::fsPath(path), path); });
}

void dccOfferChat(Conn& c, const std::string& nick) {
  auto& r = c.env.app.dccRegistry();
  r.post([&r, cid = c.ID, nick] { dcc::dccOfferChat(r, cid, nick); });
}

void dccCloseChat(Conn& c, const std::string& key) { dcc::dccCloseChat(c.env.app.dccRegistry(), c.ID, key); }

}  // namespace vesk::irc
