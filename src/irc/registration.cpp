// Registration: capability negotiation, nick collisions, the welcome and what follows it.
#include <algorithm>
#include <chrono>
#include <utility>
#include <fmt/format.h>

#include "config/store.h"
#include "irc/app_hooks.h"
#include "irc/conn.h"
#include "irc/handlers.h"
#include "irc/chathistory.h"
#include "irc/sasl.h"
#include "irc/sts.h"
#include "base/case_map.h"
#include "base/text.h"

namespace vesk::irc {

namespace {

constexpr size_t kJoinBatch = 10;
// Real servers offer a few kilobytes of capabilities; a hostile one must not fill memory.
constexpr size_t kMaxCapLSBytes = 16384;
// Refused nicks before we give up and ask the user for one.
constexpr int kMaxNickTries = 10;

// Capabilities we ask for whenever they are offered.
constexpr const char* kWantedCaps[] = {"chghost",     "message-tags",     "multi-prefix", "userhost-in-names",
                                       "server-time", "standard-replies", "invite-notify", "setname",
                                       "cap-notify",  "away-notify",      "account-notify", "extended-join",
                                       "account-tag", "echo-message",     "labeled-response", "batch",
                                       "inspircd.org/standard-replies"};
// chathistory: asked for only with the capabilities it stands on.
constexpr const char* kHistoryCap = "draft/chathistory";
constexpr const char* kHistoryNeeds[] = {"batch", "server-time", "message-tags"};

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

std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

bool mayWant(const std::string& name) {
  if (name == "sasl" || name == kHistoryCap) return true;
  for (const char* w : kWantedCaps)
    if (name == w) return true;
  return false;
}

bool offered(const Conn& c, const std::string& name) {
  return std::any_of(c.capLS.begin(), c.capLS.end(),
                     [&](const std::string& t) { return t.substr(0, t.find('=')) == name; });
}

bool wantCap(const Conn& c, const std::string& name, const std::string& value) {
  if (name == "sasl") return wantSasl(c, value);
  if (name == kHistoryCap)
    return std::all_of(std::begin(kHistoryNeeds), std::end(kHistoryNeeds),
                       [&](const char* need) { return c.hasCap(need) || offered(c, need); });
  return mayWant(name);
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
  c.reply(names.empty() ? "CAP END" : "CAP REQ :" + names);
}

// CAP * LS [*] :tokens | CAP * ACK :tokens | CAP * NAK :tokens
void onCap(Conn& c, const Msg& m) { c.handleCap(m); }

// 432/433/437 <me> <nick> :reason
// A server that refuses a nick as erroneous (432) may limit its length: each such refusal
// shortens the next numbered nick, so the tries converge on a length the server takes.
void onNickRefused(Conn& c, const Msg& m) {
  if (c.registered) {
    c.aline(LineKind::Error, m.Arg(1) + ": " + m.Last());
    return;
  }
  ++c.nickTries;
  if (c.nickTries > kMaxNickTries) {
    c.sline(LineKind::Error, fmt::format("Nickname {} is unavailable ({}). No nickname was accepted after {} tries: "
                                         "choose another one with /nick <name>",
                                         m.Arg(1), m.Last(), kMaxNickTries));
    return;
  }
  if (m.Cmd == "432" && !m.Arg(1).empty()) c.nickMaxLen = std::min(c.nickMaxLen, m.Arg(1).size() - 1);
  const std::string alt = firstNonEmpty({c.Net.AltNick, c.settings()->AltNick});
  std::string next;
  if (c.nickTries == 1 && !alt.empty() && lower(alt) != lower(c.Nick) && alt.size() <= c.nickMaxLen) {
    next = alt;
  } else {
    const auto ns = std::chrono::system_clock::now().time_since_epoch();
    const auto n = std::chrono::duration_cast<std::chrono::nanoseconds>(ns).count() % 1000;
    const size_t base = c.nickMaxLen > 4 ? std::min<size_t>(12, c.nickMaxLen - 3) : 1;
    next = fmt::format("{}{}", c.wantNick().substr(0, base), n);
  }
  c.sline(LineKind::Error, fmt::format("Nickname {} is unavailable ({}), trying {}", m.Arg(1), m.Last(), next));
  c.Nick = next;
  c.reply("NICK " + next);
  c.emitConn();
}

// 001 <me> :Welcome
void onWelcome(Conn& c, const Msg& m) {
  c.registered = true;
  c.attempts = 0;
  if (!m.Arg(0).empty()) c.Nick = m.Arg(0);  // a bare 001 leaves the nick we asked for
  c.State = ConnState::Connected;
  c.sline(LineKind::Info, m.Last());
  c.emitConn();
  c.onRegistered();
  c.sev(events::ScriptEv::Connect, "", "", "", "", "", true);
}

// The network's perform lines, each run as if typed in the status window.
void runPerform(Conn& c, const config::Network& net) {
  for (const auto& raw : splitAny(net.Perform, "\n")) {
    std::string line(trimSpace(raw));
    if (line.empty()) continue;
    if (line[0] != '/') line.insert(0, "/");
    for (size_t at = line.find("$me"); at != std::string::npos; at = line.find("$me", at + c.Nick.size())) {
      line.replace(at, 3, c.Nick);
    }
    c.env.app.runInput(c, "*", line);
  }
}

// Channels to join after registration: open channel windows first, then the auto-join list.
void joinChannels(Conn& c, const config::Network& net) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const auto& [key, w] : c.wins) {
    if (w.Type != WinType::Channel) continue;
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
    bool stsSeen = false;  // one policy per message, however often a server repeats it
    for (auto& tok : splitAny(m.Last(), " \t")) {
      // Only capabilities we may ask for are kept, each once: however many others a server
      // lists, they can neither fill the list nor crowd ours out of it.
      const std::string name = tok.substr(0, tok.find('='));
      if (name == "sts") {
        if (!std::exchange(stsSeen, true) && onStsCap(*this, tok.substr(std::min(tok.size(), name.size() + 1))))
          return;
        continue;
      }
      if (!mayWant(name)) continue;
      if (std::any_of(capLS.begin(), capLS.end(),
                      [&](const std::string& t) { return t.substr(0, t.find('=')) == name; }))
        continue;
      if (capLSBytes + tok.size() > kMaxCapLSBytes) continue;
      capLSBytes += tok.size();
      capLS.push_back(std::move(tok));
    }
    if (!more) requestCaps(*this);
  } else if (sub == "ACK") {
    bool saslNow = false;
    for (auto& tok : splitAny(m.Last(), " \t")) {
      if (tok[0] == '-') {
        capsAcked[tok.substr(1)] = false;
      } else {
        saslNow = saslNow || tok == "sasl";
        capsAcked[tok] = true;
      }
    }
    // After registration (cap-notify) the page's record follows: it shows what the caps offer.
    if (registered) {
      emitConn();
      return;
    }
    // A later ACK during registration (after a CAP NEW) neither restarts a login under way nor
    // ends the negotiation before it.
    if (sasl) return;
    if (saslNow) {
      startSasl(*this);
    } else {
      reply("CAP END");
    }
  } else if (sub == "NAK") {
    if (!registered) reply("CAP END");
  } else if (sub == "NEW") {
    // Offered while connected (cap-notify): ask for what we use and do not hold yet. SASL is
    // only for registration; turning echo-message on midway would show lines in flight twice.
    std::vector<std::string> names;
    bool stsSeen = false;
    for (auto& tok : splitAny(m.Last(), " \t")) {
      const size_t eq = tok.find('=');
      std::string name = tok.substr(0, eq);
      const std::string value = eq == std::string::npos ? "" : tok.substr(eq + 1);
      if (name == "sts") {
        if (!std::exchange(stsSeen, true) && onStsCap(*this, value)) return;
        continue;
      }
      if (name == "sasl" || name == "echo-message" || hasCap(name) || !wantCap(*this, name, value)) continue;
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    if (!names.empty()) reply("CAP REQ :" + joinWords(names));
  } else if (sub == "LIST") {
    // The answer to a typed "CAP LIST": what this connection holds.
    sline(LineKind::Info, "Capabilities in use: " + m.Last());
  } else if (sub == "DEL") {
    // Withdrawn while connected: what it brought stops from here on.
    for (auto& tok : splitAny(m.Last(), " \t"))
      if (auto it = capsAcked.find(tok.substr(0, tok.find('='))); it != capsAcked.end()) it->second = false;
    if (registered) emitConn();
  }
}

void Conn::onRegistered() {
  reply(fmt::format("PING :Vesk-{}", nowMillis()));
  auto sasl = capsAcked.find("sasl");
  const bool saslAcked = sasl != capsAcked.end() && sasl->second;
  if (!Net.NickServPass.empty() && !saslAcked) send("PRIVMSG NickServ :IDENTIFY " + Net.NickServPass);
  // Joins must see the server's ISUPPORT (CHANTYPES), which may come after 001: wait for the
  // end of the MOTD, or a while when a server sends none.
  welcomeDue = true;
  later(env.timings.welcomeFallback, [](Conn& c) { c.afterWelcome(); });
}

void Conn::afterWelcome() {
  if (!welcomeDue || !registered) return;
  welcomeDue = false;
  auto run = [net = Net](Conn& c) {
    if (!c.registered) return;
    runPerform(c, net);
    joinChannels(c, net);
    historyForQueries(c);
    c.startNotify();
  };
  // Give NickServ time to identify us before channels see us.
  if (Net.NickServPass.empty()) {
    run(*this);
  } else {
    later(env.timings.nickServDelay, run);
  }
}

void addRegistrationHandlers(HandlerTable& t) {
  t.add("CAP", onCap, 2);
  t.add("001", onWelcome);
  t.add("432", onNickRefused, 2);
  t.add("433", onNickRefused, 2);
  t.add("437", onNickRefused, 2);
  addSaslHandlers(t);
}

}  // namespace vesk::irc
