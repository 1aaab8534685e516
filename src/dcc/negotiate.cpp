// Incoming CTCP DCC requests: passive replies matched by token, new offers, the rest.
#include <fmt/format.h>

#include "config/store.h"
#include "dcc/negotiate.h"
#include "dcc/transfer.h"
#include "irc/conn.h"
#include "base/case_map.h"

namespace vesk::dcc {

namespace {

int64_t number(const std::string& s, int64_t max) {
  if (s.empty() || s.size() > 19) return 0;
  int64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return 0;
    v = v * 10 + (ch - '0');
  }
  return v > max ? 0 : v;
}

// The reply to one of our passive offers: dial it. False when no offer of ours waits for it.
bool passiveReply(Registry& r, irc::Conn& c, const std::string& nick, const std::string& kind,
                  const std::string& ip, int port, const std::string& token) {
  if (token.empty() || port <= 0) return false;
  auto d = r.dccFindToken(c.ID, nick, token, kind);
  if (!d) return false;
  {
    std::lock_guard lk(d->mu);
    d->IP = ip;
    d->Port = port;
  }
  dccDialAndRun(r, d);
  return true;
}

// SEND name address port [size [token]]
void offerFile(Registry& r, irc::Conn& c, const std::string& nick, const std::vector<std::string>& w) {
  const std::string ip = dccParseIP(w[2]);
  const int port = static_cast<int>(number(w[3], 65535));
  const std::string token = w.size() >= 6 ? w[5] : "";
  if (passiveReply(r, c, nick, "send", ip, port, token)) return;
  auto d = std::make_shared<DCC>();
  d->Kind = "get";
  d->CID = c.ID;
  d->Nick = nick;
  d->File = safeFileName(w[1]);
  d->Incoming = true;
  d->Size = w.size() >= 5 ? number(w[4], INT64_MAX) : -1;
  d->IP = ip;
  d->Port = port;
  d->Token = token;
  d->Passive = port == 0;
  d->State = "offer";
  r.dccNew(d);
  c.aline(LineKind::Info,
          fmt::format("DCC: {} wants to send you {} ({}). Accept it in the box at the bottom right, or in "
                      "Tools \u203a Transfers.",
                      nick, d->File, d->Size < 0 ? std::string("unknown size") : fmtBytes(d->Size)));
  if (c.settings()->DccAutoFriends && !isDangerous(d->File) && isFriend(c, nick)) {
    r.post([&r, id = d->ID] { dccAccept(r, id); });
    return;
  }
  r.dccExpireLater(d);
}

// CHAT protocol address port [token]
void offerChat(Registry& r, irc::Conn& c, const std::string& nick, const std::vector<std::string>& w) {
  const std::string ip = dccParseIP(w[2]);
  const int port = static_cast<int>(number(w[3], 65535));
  const std::string token = w.size() >= 5 ? w[4] : "";
  if (passiveReply(r, c, nick, "chat", ip, port, token)) return;
  auto d = std::make_shared<DCC>();
  d->Kind = "chat";
  d->CID = c.ID;
  d->Nick = nick;
  d->Incoming = true;
  d->IP = ip;
  d->Port = port;
  d->Token = token;
  d->Passive = port == 0;
  d->State = "offer";
  r.dccNew(d);
  c.aline(LineKind::Info,
          fmt::format("DCC: {} wants a direct chat with you. Accept it in the box at the bottom right.", nick));
  r.dccExpireLater(d);
}

}  // namespace

void onDCC(Registry& r, irc::Conn& c, const std::string& nick, const std::string& args) {
  auto w = splitDCC(args);
  if (w.empty()) return;
  const std::string cmd = upper(w[0]);
  if (cmd == "SEND") {
    joinUnquotedName(w);
    if (w.size() >= 4) offerFile(r, c, nick, w);
  } else if (cmd == "CHAT") {
    if (w.size() >= 4) offerChat(r, c, nick, w);
  } else if (cmd == "ACCEPT" || cmd == "RESUME") {
    c.aline(LineKind::Info, nick + " asked to resume a DCC transfer - resuming isn't supported, the file "
                                        "will be sent again from the start");
  } else {
    c.aline(LineKind::Info, fmt::format("{} sent an unknown DCC request ({})", nick, w[0]));
  }
}

bool dccCTCP(Registry& r, const DccPtr& d, const std::string& body) {
  auto c = r.env.conn(d->CID);
  if (!c) return false;
  if (!c->nc) return false;
  return c->send("PRIVMSG " + d->Nick + " :\001" + body + "\001");
}

bool isFriend(const irc::Conn& c, const std::string& nick) {
  const std::string who = lower(nick);
  for (const auto& f : c.settings()->NotifyList)
    if (lower(f) == who) return true;
  return false;
}

}  // namespace vesk::dcc
