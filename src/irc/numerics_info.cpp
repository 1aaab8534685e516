// Away state, informational rows (WHO, invite and exception lists) and the message of the day.
#include <utility>

#include "irc/conn.h"
#include "irc/handlers.h"

namespace vesk::irc {

namespace {

// :srv 305 me :You are no longer marked as being away
void onUnaway(Conn& c, const Msg& m) {
  c.away = false;
  c.emitConn();
  c.updateMember(c.Nick, [](User& u) { return std::exchange(u.Away, false); });
  c.aline(LineKind::Info, m.Last());
}

// :srv 306 me :You have been marked as being away
void onNowAway(Conn& c, const Msg& m) {
  c.away = true;
  c.emitConn();
  c.updateMember(c.Nick, [](User& u) { return !std::exchange(u.Away, true); });
  c.aline(LineKind::Info, m.Last());
}

// :srv 352 me #chan user host server nick H :0 real name
// :srv 315 me #chan :End of /WHO list.   (347, 349: ends of invite and exception lists)
void showInfoRow(Conn& c, const Msg& m) { c.aline(LineKind::Info, joinFrom(m, 1)); }

// :srv 375|372|376 me :- text -      :srv 422 me :MOTD File is missing
void showMotd(Conn& c, const Msg& m) { c.sline(LineKind::Motd, m.Last()); }

// The end of the MOTD follows the server's ISUPPORT: the after-welcome work may run now.
void endOfMotd(Conn& c, const Msg& m) {
  showMotd(c, m);
  c.afterWelcome();
}

// :srv 732 me :targets   (MONITOR list and its end, list full): nothing to show
void ignore(Conn&, const Msg&) {}

}  // namespace

// ISON (303) and MONITOR presence (730, 731) are handled with the friends list, not here.
void addInfoHandlers(HandlerTable& t) {
  t.add("305", onUnaway, 1);
  t.add("306", onNowAway, 1);
  for (const char* code : {"315", "347", "349", "352"}) t.add(code, showInfoRow, 1);
  for (const char* code : {"372", "375"}) t.add(code, showMotd, 1);
  for (const char* code : {"376", "422"}) t.add(code, endOfMotd, 1);
  for (const char* code : {"732", "733", "734"}) t.add(code, ignore, 1);
}

}  // namespace vesk::irc
