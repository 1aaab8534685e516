// FAIL, WARN and NOTE: replies of one form for any command, each with a machine-readable code.
#include <fmt/format.h>

#include "irc/conn.h"
#include "irc/handlers.h"

namespace vesk::irc {

namespace {

// <command> <code> [<context>...] :<description>; a command of "*" belongs to none.
std::string replyText(const Msg& m) {
  const std::string& command = m.Arg(0);
  if (command == "*") return fmt::format("{} ({})", m.Last(), m.Arg(1));
  return fmt::format("{} ({} {})", m.Last(), command, m.Arg(1));
}

void show(Conn& c, LineKind kind, const std::string& text) {
  if (c.registered) return c.aline(kind, text);
  c.sline(kind, text);
}

void onFail(Conn& c, const Msg& m) { show(c, LineKind::Error, replyText(m)); }
void onWarn(Conn& c, const Msg& m) { show(c, LineKind::Info, "Warning: " + replyText(m)); }
void onNote(Conn& c, const Msg& m) { show(c, LineKind::Info, replyText(m)); }

}  // namespace

void addStandardReplyHandlers(HandlerTable& t) {
  t.add("FAIL", onFail, 3);
  t.add("WARN", onWarn, 3);
  t.add("NOTE", onNote, 3);
}

}  // namespace vesk::irc
