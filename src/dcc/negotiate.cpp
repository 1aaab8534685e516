// Incoming CTCP DCC requests: passive replies matched by token, new offers, the rest.
#include <fmt/format.h>

#include "config/store.h"
#include "dcc/negotiate.h"
#include "dcc/peer_rules.h"
#include "dcc/transfer.h"
#include "irc/conn.h"
#include "base/case_map.h"
#include "irc/transport.h"

namespace vesk::dcc {

namespace {

int64_t number(const std::string& s, int64_t max) {
  const auto v = parseDecimal(s, static_cast<uint64_t>(max));
  return v ? static_cast<int64_t>(*v) : 0;
}

// What one request is judged by besides its words.
struct Context {
  bool toUs;         // sent to our nick, not to a channel
  bool overLoopback;  // our IRC link runs over loopback (a local server or bouncer)
};

Context contextOf(irc::Conn& c, const std::string& target) {
  const std::string local = c.nc ? c.nc->localAddress() : std::string();
  return {lower(target) == lower(c.Nick), classifyAddress(local) == AddrClass::Loopback};
}

// New offers stop at a bound per sender and in all, so a flood of them costs nothing.
bool roomForOffer(Registry& r, const irc::Conn& c, const std::string& nick) {
  const auto [fromSender, all] = r.dccPendingOffers(c.ID, nick);
  return fromSender < kMaxOffersPerSender && all < kMaxOffers;
}

// The reply to one of our passive offers: dial it. False when no offer of ours waits for it.
bool passiveReply(Registry& r, irc::Conn& c, const Context& cx, const std::string& nick, const std::string& kind,
                  const std::string& ip, int port, const std::string& token) {
  if (token.empty() || port <= 0) return false;
  auto d = r.dccFindToken(c.ID, nick, token, kind);
  if (!d) return false;
  if (!mayDialUnasked(ip, port, cx.overLoopback)) {
    c.aline(LineKind::Error, fmt::format("DCC: {} answered with {} port {}, which Vesk does not dial; "
                                              "the offer stays open",
                                              nick, ip, port));
    return true;
  }
  {
    std::lock_guard lk(d->mu);
    d->IP = ip;
    d->Port = port;
  }
  dccDialAndRun(r, d);
  return true;
}

// SEND name address port [size [token]]
void offerFile(Registry& r, irc::Conn& c, const Context& cx, const std::string& nick,
               const std::vector<std::string>& w) {
  const std::string ip = dccParseIP(w[2]);
  const int port = static_cast<int>(number(w[3], 65535));
  const std::string token = w.size() >= 6 ? w[5] : "";
  if (passiveReply(r, c, cx, nick, "send", ip, port, token)) return;
  if (!roomForOffer(r, c, nick)) return;
  auto d = std::make_shared<DCC>();
  d->Kind = "get";
  d->CID = c.ID;
  d->Nick = nick;
  d->File = safeFileName(w[1]);
  d->Incoming = true;
  // A size that is not a number within range is an unknown size, not a huge one.
  const auto size = w.size() >= 5 ? parseDecimal(w[4], INT64_MAX) : std::nullopt;
  d->Size = size ? static_cast<int64_t>(*size) : -1;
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
  // Only a file offered to us alone, from a friend, that dials a public peer (or a passive one).
  const bool dialOk = d->Passive || mayDialUnasked(ip, port, cx.overLoopback);
  if (c.settings()->DccAutoFriends && cx.toUs && dialOk && !isDangerous(d->File) && isFriend(c, nick)) {
    r.post([&r, id = d->ID] { dccAccept(r, id); });
    return;
  }
  r.dccExpireLater(d);
}

// CHAT protocol address port [token]
void offerChat(Registry& r, irc::Conn& c, const Context& cx, const std::string& nick,
               const std::vector<std::string>& w) {
  const std::string ip = dccParseIP(w[2]);
  const int port = static_cast<int>(number(w[3], 65535));
  const std::string token = w.size() >= 5 ? w[4] : "";
  if (passiveReply(r, c, cx, nick, "chat", ip, port, token)) return;
  if (!roomForOffer(r, c, nick)) return;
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

void onDCC(Registry& r, irc::Conn& c, const std::string& nick, const std::string& target,
           const std::string& args) {
  auto w = splitDCC(args);
  if (w.empty()) return;
  const Context cx = contextOf(c, target);
  const std::string cmd = upper(w[0]);
  if (cmd == "SEND") {
    joinUnquotedName(w);
    if (w.size() >= 4) offerFile(r, c, cx, nick, w);
  } else if (cmd == "CHAT") {
    if (w.size() >= 4) offerChat(r, c, cx, nick, w);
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
