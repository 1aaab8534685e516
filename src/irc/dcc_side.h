#pragma once
// What the IRC side hands over to DCC: offers that arrive, and what the user starts. DCC
// implements it (dcc/irc_side.h); every call runs on the network thread and returns at once.
#include <string>

namespace vesk {
struct Window;
}

namespace vesk::irc {

class Conn;

class DccSide {
 public:
  virtual ~DccSide() = default;
  // A CTCP DCC request from nick to target, our nick or a channel (arguments after "DCC").
  virtual void offer(Conn& c, const std::string& nick, const std::string& target, const std::string& args) = 0;
  // Text typed into a DCC chat window.
  virtual void chatSay(Conn& c, Window& w, const std::string& text, bool action) = 0;
  // /dcc send with a path, and /dcc chat.
  virtual void startSend(Conn& c, const std::string& nick, const std::string& path) = 0;
  virtual void offerChat(Conn& c, const std::string& nick) = 0;
  // The chat window `key` was closed.
  virtual void chatClosed(Conn& c, const std::string& key) = 0;
};

}  // namespace vesk::irc
