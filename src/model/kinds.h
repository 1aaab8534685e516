#pragma once
// Connection states, window types and line kinds. Their texts exist only at the JSON edge
// (events/events.cpp).

namespace vesk {

enum class ConnState { Disconnected, Connecting, Connected };

enum class WinType { Status, Channel, Query, Dcc };

enum class LineKind {
  Msg,
  Action,
  Notice,
  Ctcp,
  Info,
  Error,
  Raw,
  Motd,
  Whois,
  Join,
  Part,
  Quit,
  Kick,
  Mode,
  Nick,
  Topic,
  Notify,
  Gap,  // chathistory: a mark where messages may be missing
};

}  // namespace vesk
