#include <cctype>

#include "irc/conn.h"
#include "irc/handlers.h"

namespace vesk::irc {

namespace {

const HandlerTable& handlers() {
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
    return t;
  }();
  return table;
}

bool isNumeric(const std::string& cmd) {
  return cmd.size() == 3 && std::isdigit(static_cast<unsigned char>(cmd[0]));
}

}  // namespace

std::string joinFrom(const Msg& m, size_t from) {
  std::string out;
  for (size_t i = from; i < m.Params.size(); ++i) {
    if (i > from) out += ' ';
    out += m.Params[i];
  }
  return out;
}

void Conn::handle(const Msg& m) {
  const auto& table = handlers();
  if (auto it = table.find(m.Cmd); it != table.end()) return it->second(*this, m);
  if (isNumeric(m.Cmd)) return showUnhandledNumeric(*this, m);
  showRaw(*this, m);
}

// Error replies go to the active window once registered; join failures show in status too.
void showUnhandledNumeric(Conn& c, const Msg& m) {
  const std::string text = joinFrom(m, 1);
  if (m.Cmd[0] == '4' || m.Cmd[0] == '5') {
    static const std::string joinFailures[] = {"403", "405", "471", "473", "474", "475", "477", "489"};
    for (const auto& code : joinFailures)
      if (m.Cmd == code) c.sline("error", text);
    if (c.registered) {
      c.aline("error", text);
    } else {
      c.sline("error", text);
    }
    return;
  }
  c.sline("raw", text);
}

void showRaw(Conn& c, const Msg& m) {
  std::string text = m.Cmd;
  for (const auto& p : m.Params) text += " " + p;
  c.sline("raw", text);
}

}  // namespace vesk::irc
