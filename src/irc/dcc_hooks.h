#pragma once
// Where the IRC side hands over to DCC: offers that arrive, and what the user starts.
// Every one is called with the connection's lock held and returns at once.
#include <string>

namespace vesk::irc {

class Conn;
struct Window;

// A CTCP DCC request from nick to target (arguments after "DCC").
void onDCC(Conn& c, const std::string& nick, const std::string& target, const std::string& args);
// Text typed into a DCC chat window.
void dccChatSay(Conn& c, Window& w, const std::string& text, bool action);
// /dcc send with a path, and /dcc chat.
void dccStartSend(Conn& c, const std::string& nick, const std::string& path);
void dccOfferChat(Conn& c, const std::string& nick);
// The chat window `key` was closed.
void dccCloseChat(Conn& c, const std::string& key);

}  // namespace vesk::irc
