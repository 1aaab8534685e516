#pragma once
// The dispatcher's table: one handler per command or numeric, filled by each family's file.
#include <string>
#include <unordered_map>

#include "irc/message.h"

namespace vesk::irc {

class Conn;

// Every handler runs with the connection's mu held and reads missing parameters as "".
using Handler = void (*)(Conn& c, const Msg& m);
using HandlerTable = std::unordered_map<std::string, Handler>;

void addKeepAliveHandlers(HandlerTable& t);     // keepalive.cpp: PING, PONG
void addRegistrationHandlers(HandlerTable& t);  // registration.cpp: CAP, AUTHENTICATE, 001, nick errors, SASL results

// Fallbacks when no handler is registered.
void showUnhandledNumeric(Conn& c, const Msg& m);
void showRaw(Conn& c, const Msg& m);

// p`from` onward joined by single spaces.
std::string joinFrom(const Msg& m, size_t from);

}  // namespace vesk::irc
