#pragma once
// DCC's adapter for the IRC side: what a connection hands over, passed to the registry.
#include "irc/dcc_side.h"

namespace vesk::dcc {

class Registry;

class IrcSide final : public irc::DccSide {
 public:
  explicit IrcSide(Registry& r) : r_(r) {}
  void offer(irc::Conn& c, const std::string& nick, const std::string& target, const std::string& args) override;
  void chatSay(irc::Conn& c, Window& w, const std::string& text, bool action) override;
  void startSend(irc::Conn& c, const std::string& nick, const std::string& path) override;
  void offerChat(irc::Conn& c, const std::string& nick) override;
  void chatClosed(irc::Conn& c, const std::string& key) override;

 private:
  Registry& r_;
};

}  // namespace vesk::dcc
