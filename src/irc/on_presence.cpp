// Members' away state and accounts as the server reports them (away-notify, account-notify,
// account-tag), with no WHO polling.
#include <utility>

#include "irc/conn.h"
#include "irc/handlers.h"
#include "irc/tags.h"
#include "base/case_map.h"

namespace vesk::irc {

void Conn::updateMember(const std::string& nick, const std::function<bool(User&)>& fn) {
  const std::string key = lower(nick);
  for (auto& [k, w] : wins) {
    if (w.Type != WinType::Channel) continue;
    auto it = w.users.find(key);
    if (it != w.users.end() && fn(it->second)) emitUsers(w);
  }
}

namespace {

void setAccount(Conn& c, const std::string& nick, std::string account) {
  if (account == "*") account.clear();  // logged out
  if (account.size() > kMaxNickBytes) return;
  c.updateMember(nick, [&](User& u) {
    if (u.Account == account) return false;
    u.Account = account;
    return true;
  });
}

// :nick!user@host AWAY :message     :nick!user@host AWAY
void onAway(Conn& c, const Msg& m) {
  const bool away = !m.Params.empty();
  c.updateMember(m.Nick, [away](User& u) { return std::exchange(u.Away, away) != away; });
}

// :nick!user@host ACCOUNT accountname     :nick!user@host ACCOUNT *
void onAccount(Conn& c, const Msg& m) { setAccount(c, m.Nick, m.Arg(0)); }

}  // namespace

void noteAccountTag(Conn& c, const Msg& m) {
  if (m.Nick.empty() || m.User.empty() || !c.hasCap("account-tag")) return;
  if (auto account = tagValue(m, "account")) return setAccount(c, m.Nick, *account);
  // A user's message without the tag says they are not logged in.
  if (m.Cmd == "PRIVMSG" || m.Cmd == "NOTICE") setAccount(c, m.Nick, "");
}

void addPresenceHandlers(HandlerTable& t) {
  t.add("AWAY", onAway, 0, true);
  t.add("ACCOUNT", onAccount, 1, true);
}

}  // namespace vesk::irc
