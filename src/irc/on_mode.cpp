// MODE: channel modes update member prefixes and, for other modes, refresh the window's modes.
#include <chrono>
#include <fmt/format.h>

#include "irc/conn.h"
#include "irc/handlers.h"
#include "base/case_map.h"

namespace vesk::irc {

namespace {

// Asks the server for the channel's modes once the burst of changes has settled, so that
// several changes within the delay cost one request.
void scheduleModeRefresh(Conn& c, Window& w) {
  if (w.modeQueued) return;
  w.modeQueued = true;
  c.later(c.env.timings.modeRefresh, [key = w.Key](Conn& conn) {
    Window* win = conn.findWin(key);
    if (!win) return;
    win->modeQueued = false;
    if (win->Joined) conn.send("MODE " + win->Name);
  });
}

// :who MODE #chan +ov-b alice bob mask!*@*      :me MODE me :+iw
void onMode(Conn& c, const Msg& m) {
  const std::string& target = m.Arg(0);
  const std::string who = m.Nick.empty() ? m.Prefix : m.Nick;  // servers set modes too
  const std::string text = joinFrom(m, 1);
  const std::string line = fmt::format("{} sets mode: {}", who, text);
  if (target.empty() || c.chanTypes.find(target[0]) == std::string::npos) {
    c.sline(LineKind::Mode, line);
    return;
  }
  Window* w = c.findWin(lower(target));
  if (!w) return;
  const std::vector<std::string> args(m.Params.size() > 2 ? m.Params.begin() + 2 : m.Params.end(),
                                      m.Params.end());
  // List modes and member prefixes leave the window's own modes as they were.
  const bool changed = c.applyChanMode(*w, m.Arg(1), args);
  c.emitUsers(*w);
  c.addLine(w, LineKind::Mode, who, "", line, c.isMe(who));
  if (changed) scheduleModeRefresh(c, *w);
}

}  // namespace

void addModeHandlers(HandlerTable& t) { t.add("MODE", onMode, 2); }

}  // namespace vesk::irc
