#pragma once
// Strict transport security: a server tells a plain connection to come back over TLS on a port,
// and a TLS connection how long to keep doing so. The policies live in config.json.
#include <string>

#include "config/config.h"

namespace vesk::irc {

class Conn;

// The record the next dial of c uses: its network, turned into TLS on the policy's port (with a
// line saying so) when the host has a policy or this connection was told to upgrade. Notes in c
// what kind of link is being dialled.
config::Network dialNetwork(Conn& c);

// The value of an "sts" capability from CAP LS or CAP NEW. True when it replaced the link (a
// plain link told to upgrade): the caller stops handling the message.
bool onStsCap(Conn& c, const std::string& value);

// What a failed dial under a policy says instead of the usual hints.
std::string stsDialHint(int port);
std::string stsStopText();

}  // namespace vesk::irc
