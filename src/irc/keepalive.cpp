// PING from the server and PONG replies to our own keep-alive pings (lag).
#include <charconv>

#include "irc/conn.h"
#include "irc/handlers.h"

namespace vesk::irc {

namespace {

// PING :token
void onPing(Conn& c, const Msg& m) { c.reply("PONG :" + m.Last()); }

// PONG server :Vesk-<unix ms>
void onPong(Conn& c, const Msg& m) {
  const std::string& tok = m.Last();
  if (tok.size() <= 4 || tok.rfind("Vesk-", 0) != 0) return;
  int64_t sent = 0;
  const char* first = tok.data() + 5;
  const char* last = tok.data() + tok.size();
  auto [ptr, ec] = std::from_chars(first, last, sent);
  if (ec != std::errc() || ptr != last) return;
  c.Lag = std::max<int64_t>(nowMillis() - sent, 1);
  c.emitConn();
}

}  // namespace

void addKeepAliveHandlers(HandlerTable& t) {
  t.add("PING", onPing);
  t.add("PONG", onPong, 1);
}

}  // namespace vesk::irc
