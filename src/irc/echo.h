#pragma once
// echo-message and labeled-response: our own messages are shown when the server echoes them, and
// a labeled one the server refuses is shown as not sent.
#include <string>

#include "irc/message.h"
#include "irc/send_queue.h"

namespace vesk::irc {

class Conn;

// The line to write for `o`: our PRIVMSG and NOTICE lines get a label, remembered until answered,
// when both capabilities are on.
std::string withLabel(Conn& c, const Outgoing& o);

// Before a server line is dispatched: when it answers one of our labeled lines, sets
// c.msgLabel, or handles it here (an ACK, a refusal) and returns true.
bool answerToLabel(Conn& c, const Msg& m);

// PRIVMSG or NOTICE from ourselves with echo-message: shows it as our own line.
void showEcho(Conn& c, const Msg& m, bool notice);

}  // namespace vesk::irc
