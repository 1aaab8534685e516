/*
 * Routes each parsed server line to its handler. handlers() builds one process-wide table from
 * every family's registrar on first use. Conn::handle drops lines whose sender nick is too long.
 * It sets the line's msgid and server time for the duration of the line. Labeled-response answers
 * and chathistory replays get the first chance to take the line. Otherwise the table row's
 * parameter and nick checks run before its handler, and unhandled numerics and commands fall back
 * to status lines.
 */
#include <cctype>
#include <stdexcept>

#include "irc/conn.h"
#include "irc/echo.h"
#include "irc/chathistory.h"
#include "irc/handlers.h"
#include "irc/tags.h"

namespace vesk::irc {

void HandlerTable::add(std::string_view cmd, Handler fn, size_t minParams, bool needNick) {
  // emplace reports false when the command already has a row, which turns a duplicate into the
  // start-up error.
  if (!rows_.emplace(std::string(cmd), HandlerRow{fn, minParams, needNick}).second)
    throw std::logic_error("two handlers for " + std::string(cmd));
}

const HandlerRow* HandlerTable::find(const std::string& cmd) const {
  auto it = rows_.find(cmd);
  // The pointer stays valid for the process's life because the table is never changed after it is
  // built.
  return it == rows_.end() ? nullptr : &it->second;
}

const HandlerTable& handlers() {
  // A function-local static is initialized once, thread-safely; if a registrar throws, the next
  // call tries to build the table again.
  static const HandlerTable table = [] {
    HandlerTable t;
    addKeepAliveHandlers(t);
    addRegistrationHandlers(t);
    addIsupportHandlers(t);
    addWhoisHandlers(t);
    addChannelInfoHandlers(t);
    addListHandlers(t);
    addInfoHandlers(t);
    addMembershipHandlers(t);
    addNickHandlers(t);
    addModeHandlers(t);
    addServerCommandHandlers(t);
    addStandardReplyHandlers(t);
    addPresenceHandlers(t);
    addLabelHandlers(t);
    addMessageHandlers(t);
    addFriendsHandlers(t);
    addTypingHandlers(t);
    return t;
  }();
  return table;
}

void checkHandlers() { (void)handlers(); }

namespace {

bool isNumeric(const std::string& cmd) {
  // Only the length and first character are checked, so "4ab" also counts as a numeric.
  return cmd.size() == 3 && std::isdigit(static_cast<unsigned char>(cmd[0]));
}

}  // namespace

std::string joinFrom(const Msg& m, size_t from) {
  std::string out;
  // A `from` at or past the end of the parameters gives "". For example, Params {"me", "#x", "No
  // such channel"} from 1 gives "#x No such channel".
  for (size_t i = from; i < m.Params.size(); ++i) {
    if (i > from) out += ' ';
    out += m.Params[i];
  }
  return out;
}

bool Conn::hasCap(std::string_view name) const {
  auto it = capsAcked.find(std::string(name));
  // A capability recorded with the value false counts as not acknowledged.
  return it != capsAcked.end() && it->second;
}

namespace {

// The line's server time, and the labeled send it answers, for its handler only.
struct LineContext {
  LineContext(Conn& c, const Msg& m) : c(c) {
    // chathistory: held lines keep their msgid, so a replay drops them.
    if (auto id = tagValue(m, "msgid"); id && id->size() <= 128) c.msgID = std::move(*id);
    // The time tag is read only when server-time was acknowledged.
    if (!c.hasCap("server-time")) return;
    if (auto t = tagValue(m, "time")) c.msgTime = parseServerTime(*t);
  }
  // Clearing all three, msgLabel included as set by answerToLabel, keeps one line's context from
  // leaking into the next line's handler.
  ~LineContext() {
    c.msgID.reset();
    c.msgTime.reset();
    c.msgLabel.reset();
  }
  Conn& c;
};

}  // namespace

void Conn::handle(const Msg& m) {
  if (m.Nick.size() > kMaxNickBytes) return;
  LineContext context(*this, m);
  if (answerToLabel(*this, m)) return;
  if (takeHistory(*this, m)) return;
  if (const HandlerRow* row = handlers().find(m.Cmd)) {
    // A line too short for its handler is shown as it came rather than half-handled.
    if (m.Params.size() < row->minParams || (row->needNick && m.Nick.empty())) return showRaw(*this, m);
    row->fn(*this, m);
    // Runs only after a table handler, never for the raw or numeric fallbacks.
    noteAccountTag(*this, m);
    return;
  }
  if (isNumeric(m.Cmd)) return showUnhandledNumeric(*this, m);
  showRaw(*this, m);
}

// Error replies go to the active window once registered; join failures show in status too.
void showUnhandledNumeric(Conn& c, const Msg& m) {
  const std::string text = joinFrom(m, 1);
  if (m.Cmd[0] == '4' || m.Cmd[0] == '5') {
    static const std::string joinFailures[] = {"403", "405", "471", "473", "474", "475", "477", "489"};
    // These join-failure codes get a status line first, and then the general 4xx/5xx line below.
    for (const auto& code : joinFailures)
      if (m.Cmd == code) c.sline(LineKind::Error, text);
    if (c.registered) {
      c.aline(LineKind::Error, text);
    } else {
      c.sline(LineKind::Error, text);
    }
    return;
  }
  c.sline(LineKind::Raw, text);
}

void showRaw(Conn& c, const Msg& m) {
  std::string text = m.Cmd;
  // The sender prefix is left out and a trailing parameter gets no colon.
  for (const auto& p : m.Params) text += " " + p;
  c.sline(LineKind::Raw, text);
}

}  // namespace vesk::irc
