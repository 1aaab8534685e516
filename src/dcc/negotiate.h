#pragma once
// The CTCP side of DCC: request words, address forms, quoting, our address and port, friends.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dcc/dcc.h"

namespace vesk::irc {
class Conn;
}

namespace vesk::dcc {

// Words of a request; a word opening with a double quote runs to the next one.
std::vector<std::string> splitDCC(std::string_view text);
// Some clients send a file name with blanks unquoted: the words up to the first one that reads as
// an address are joined back into the name (w[1]).
void joinUnquotedName(std::vector<std::string>& w);
// A 32-bit decimal is IPv4 in network order; other addresses in standard form; else unchanged.
std::string dccParseIP(const std::string& word);
// IPv4 as its 32-bit decimal value; IPv6 in standard form; anything else unchanged.
std::string dccFormatIP(const std::string& ip);
// Quoted, with inner double quotes as apostrophes, when the name holds a blank or a quote.
std::string dccQuote(const std::string& name);
// Programs and scripts by extension.
bool isDangerous(std::string_view name);

// One incoming request sent to target (our nick or a channel); on the network thread.
void onDCC(Registry& r, irc::Conn& c, const std::string& nick, const std::string& target,
           const std::string& args);

// PRIVMSG nick :\001body\001 on the record's connection; false when it is gone or has no socket.
bool dccCTCP(Registry& r, const DccPtr& d, const std::string& body);
// Whether nick is in the friends list. Caller holds nothing in particular.
bool isFriend(const irc::Conn& c, const std::string& nick);

// The address to advertise (setting, cache, the services, the IRC socket, loopback).
asio::awaitable<std::string> dccMyIP(Registry& r, std::string cid);

struct Listening {
  std::shared_ptr<tcp::acceptor> ln;
  int port = 0;
};
// A listener on the first free port of the range, or the error text.
std::variant<Listening, std::string> dccListen(Registry& r);
struct Advertised {
  std::shared_ptr<tcp::acceptor> ln;
  int port = 0;
  std::string ip;  // as written in a request
};
// A port for one of our offers, kept in the record, and the address to give with it. Empty when
// no port could be opened; the record has failed then.
asio::awaitable<std::optional<Advertised>> dccAdvertise(Registry& r, DccPtr d);
// "5000-5050" or the trimmed setting.
std::string dccPortsText(Registry& r);

}  // namespace vesk::dcc
