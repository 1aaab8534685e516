// Registration: capability negotiation, SASL PLAIN, nick collisions, the welcome and what follows it.
#include <openssl/evp.h>

#include <chrono>
#include <fmt/format.h>

#include "app/app.h"
#include "config/store.h"
#include "irc/conn.h"
#include "irc/handlers.h"
#include "irc/names.h"
#include "irc/text_format.h"

namespace vesk::irc {

namespace {

constexpr size_t kSaslChunk = 400;
constexpr size_t kJoinBatch = 10;

// Capabilities we ask for whenever they are offered.
constexpr const char* kWantedCaps[] = {"chghost", "message-tags", "multi-prefix", "userhost-in-names"};

std::string base64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::vector<std::string> splitAny(const std::string& s, const std::string& seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : s) {
    if (seps.find(ch) != std::string::npos) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool wantCap(const Conn& c, const std::string& name, const std::string& value) {
  if (name == "sasl")
    return !c.Net.SASLUser.empty() && !c.Net.SASLPass.empty() &&
           (value.empty() || value.find("PLAIN") != std::string::npos);
  for (const char* w : kWantedCaps)
    if (name == w) return true;
  return false;
}

void requestCaps(Conn& c) {
  std::string names;
  for (const auto& tok : c.capLS) {
    auto eq = tok.find('=');
    std::string name = tok.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : tok.substr(eq + 1);
    if (!wantCap(c, name, value)) continue;
    if (!names.empty()) names += ' ';
    names += name;
  }
  c.send(names.empty() ? "CAP END" : "CAP REQ :" + names);
}

// CAP * LS [*] :tokens | CAP * ACK :tokens | CAP * NAK :tokens
void onCap(Conn& c, const Msg& m) { c.handleCap(m); }

// AUTHENTICATE +
void onAuthenticate(Conn& c, const Msg& m) {
  if (m.Arg(0) != "+") return;
  const std::string& user = c.Net.SASLUser;
  std::string plain = user;
  plain.push_back('\0');
  plain += user;
  plain.push_back('\0');
  plain += c.Net.SASLPass;
  const std::string enc = base64(plain);
  size_t pos = 0;
  for (; enc.size() - pos >= kSaslChunk; pos += kSaslChunk) c.send("AUTHENTICATE " + enc.substr(pos, kSaslChunk));
  c.send("AUTHENTICATE " + (pos < enc.size() ? enc.substr(pos) : std::string("+")));
}

void onSaslLoggedIn(Conn& c, const Msg& m) { c.sline("info", m.Last()); }

void onSaslSuccess(Conn& c, const Msg&) {
  c.sline("info", "SASL authentication successful");
  c.send("CAP END");
}

void onSaslFailure(Conn& c, const Msg& m) {
  c.sline("error", "SASL: " + m.Last());
  c.send("CAP END");
}

// 432/433/437 <me> <nick> :reason
void onNickRefused(Conn& c, const Msg& m) {
  if (c.registered) {
    c.aline("error", m.Arg(1) + ": " + m.Last());
    return;
  }
  ++c.nickTries;
  const std::string alt = firstNonEmpty({c.Net.AltNick, c.settings().AltNick});
  std::string next;
  if (c.nickTries == 1 && !alt.empty() && lower(alt) != lower(c.Nick)) {
    next = alt;
  } else {
    const auto ns = std::chrono::system_clock::now().time_since_epoch();
    const auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(ns).count() % 1000;
    next = fmt::format("{}{}", c.wantNick().substr(0, 12), n);
  }
  c.sline("error", fmt::format("Nickname {} is unavailable ({}), trying {}", m.Arg(1), m.Last(), next));
  c.Nick = next;
  c.send("NICK " + next);
  c.emitConn();
}

// 001 <me> :Welcome
void onWelcome(Conn& c, const Msg& m) {
  c.registered = true;
  c.attempts = 0;
  c.Nick = m.Arg(0);
  c.State = "connected";
  c.sline("info", m.Last());
  c.emitConn();
  c.onRegistered();
  c.sev("connect", "", "", "", "", "", true);
}

// Channels to join after registration: open channel windows first, then the auto-join list.
void joinChannels(Conn& c, const config::Network& net) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& [key, w] : c.wins) {
    if (w.Type != "channel") continue;
    names.push_back(w.Name);
    seen.insert(key);
  }
  for (std::string piece : splitAny(net.AutoJoin, ", ")) {
    if (c.chanTypes.find(piece[0]) == std::string::npos) piece = "#" + piece;
    const std::string key = lower(piece);
    if (!seen.insert(key).second) continue;
    if (names.empty()) c.focusNext.insert(key);
    names.push_back(piece);
  }
  for (size_t i = 0; i < names.size(); i += kJoinBatch) {
    std::string line = "JOIN ";
    for (size_t j = i; j < std::min(names.size(), i + kJoinBatch); ++j) {
      if (j > i) line += ',';
      line += names[j];
    }
    c.send(line);
  }
}

}  // namespace

void Conn::handleCap(const Msg& m) {
  const std::string sub = upper(m.Arg(1));
  if (sub == "LS") {
    const bool more = m.Params.size() > 3 && m.Arg(2) == "*";
    for (auto& tok : splitAny(m.Last(), " \t")) capLS.push_back(tok);
    if (!more) requestCaps(*this);
  } else if (sub == "ACK") {
    for (auto& tok : splitAny(m.Last(), " \t")) {
      if (tok[0] == '-') {
        capsAcked[tok.substr(1)] = false;
      } else {
        capsAcked[tok] = true;
      }
    }
    auto sasl = capsAcked.find("sasl");
    if (sasl != capsAcked.end() && sasl->second && !registered) {
      send("AUTHENTICATE PLAIN");
    } else if (!registered) {
      send("CAP END");
    }
  } else if (sub == "NAK") {
    if (!registered) send("CAP END");
  }
}

void Conn::onRegistered() {
  send(fmt::format("PING :Vesk-{}", nowMillis()));
  auto sasl = capsAcked.find("sasl");
  const bool saslAcked = sasl != capsAcked.end() && sasl->second;
  if (!Net.NickServPass.empty() && !saslAcked) send("PRIVMSG NickServ :IDENTIFY " + Net.NickServPass);
  // Give NickServ time to identify us before channels see us.
  const auto delay = Net.NickServPass.empty() ? std::chrono::milliseconds(0) : std::chrono::milliseconds(1500);
  std::weak_ptr<Conn> weak = weak_from_this();
  const uint64_t forGen = gen;
  const config::Network net = Net;
  after(delay, [weak, forGen, net] {
    auto c = weak.lock();
    if (!c) return;
    std::lock_guard lk(c->mu);
    if (c->gen != forGen || !c->registered) return;
    joinChannels(*c, net);
  });
}

void addRegistrationHandlers(HandlerTable& t) {
  t["CAP"] = onCap;
  t["AUTHENTICATE"] = onAuthenticate;
  t["001"] = onWelcome;
  t["432"] = onNickRefused;
  t["433"] = onNickRefused;
  t["437"] = onNickRefused;
  t["900"] = onSaslLoggedIn;
  t["903"] = onSaslSuccess;
  for (const char* code : {"902", "904", "905", "906", "907"}) t[code] = onSaslFailure;
}

}  // namespace vesk::irc
