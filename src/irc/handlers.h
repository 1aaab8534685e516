#pragma once
// The dispatcher's table: one handler per command or numeric, filled by each family's file.
#include <string>
#include <string_view>
#include <unordered_map>

#include "irc/message.h"

namespace vesk::irc {

class Conn;

// Every handler runs on the network thread and reads missing parameters as "".
using Handler = void (*)(Conn& c, const Msg& m);

// A row also says what a line needs before its handler may see it, so handlers need no guards.
struct HandlerRow {
  Handler fn = nullptr;
  size_t minParams = 0;
  bool needNick = false;  // a sender prefix with a nick
};

class HandlerTable {
 public:
  // Throws std::logic_error when `cmd` already has a row: two families claiming one command is
  // a mistake to see at start-up.
  void add(std::string_view cmd, Handler fn, size_t minParams = 0, bool needNick = false);
  const HandlerRow* find(const std::string& cmd) const;

 private:
  std::unordered_map<std::string, HandlerRow> rows_;
};

// The process's table; builds it (and so fails on a duplicate) on the first call.
const HandlerTable& handlers();
// Called at start-up so a broken table stops the start, not the first line.
void checkHandlers();

void addKeepAliveHandlers(HandlerTable& t);     // keepalive.cpp: PING, PONG
void addRegistrationHandlers(HandlerTable& t);  // registration.cpp: CAP, AUTHENTICATE, 001, nick errors, SASL results
void addIsupportHandlers(HandlerTable& t);      // numerics_isupport.cpp: 005
void addWhoisHandlers(HandlerTable& t);         // numerics_whois.cpp: the WHOIS set
void addChannelInfoHandlers(HandlerTable& t);   // numerics_channel.cpp: 324 328 329 332 333 341 353 366
void addListHandlers(HandlerTable& t);          // numerics_lists.cpp: 321-323, 367, 368
void addInfoHandlers(HandlerTable& t);          // numerics_info.cpp: away, MOTD, info rows, MONITOR
void addMembershipHandlers(HandlerTable& t);    // on_membership.cpp: JOIN PART QUIT KICK
void addNickHandlers(HandlerTable& t);          // on_nick.cpp: NICK
void addModeHandlers(HandlerTable& t);          // on_mode.cpp: MODE
void addServerCommandHandlers(HandlerTable& t); // on_misc.cpp: TOPIC INVITE WALLOPS ERROR CHGHOST SETNAME
void addStandardReplyHandlers(HandlerTable& t); // standard_replies.cpp: FAIL WARN NOTE
void addPresenceHandlers(HandlerTable& t);      // on_presence.cpp: AWAY ACCOUNT
void addLabelHandlers(HandlerTable& t);         // echo.cpp: ACK BATCH
// on_presence.cpp: the sender's account from its tag (account-tag), once its line was handled.
void noteAccountTag(Conn& c, const Msg& m);
void addMessageHandlers(HandlerTable& t);       // messages.cpp: PRIVMSG NOTICE
void addFriendsHandlers(HandlerTable& t);       // friends.cpp: 303 730 731
void addTypingHandlers(HandlerTable& t);        // typing.cpp: TAGMSG

// Fallbacks when no handler is registered.
void showUnhandledNumeric(Conn& c, const Msg& m);
void showRaw(Conn& c, const Msg& m);

// p`from` onward joined by single spaces.
std::string joinFrom(const Msg& m, size_t from);

}  // namespace vesk::irc
