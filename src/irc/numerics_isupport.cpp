// ISUPPORT (005): the server's prefixes, channel types, channel-mode groups and a few flags.
#include <string_view>
#include <unordered_map>

#include "irc/conn.h"
#include "irc/handlers.h"

namespace vesk::irc {

namespace {

std::vector<std::string> splitComma(std::string_view v) {
  std::vector<std::string> out;
  for (;;) {
    const size_t comma = v.find(',');
    out.emplace_back(v.substr(0, comma));
    if (comma == std::string_view::npos) return out;
    v.remove_prefix(comma + 1);
  }
}

// "(ov)@+": anything else leaves the current prefixes alone.
void tokPrefix(Conn& c, const std::string& v) {
  if (v.empty() || v[0] != '(') return;
  const size_t close = v.find(')', 1);
  if (close == std::string::npos) return;
  c.prefixModes = v.substr(1, close - 1);
  c.prefixChars = v.substr(close + 1);
}

void tokChanTypes(Conn& c, const std::string& v) { c.chanTypes = v; }

// Groups without a piece keep what they had.
void tokChanModes(Conn& c, const std::string& v) {
  const auto pieces = splitComma(v);
  for (size_t g = 0; g < pieces.size() && g < c.chanModes.size(); ++g) c.chanModes[g] = pieces[g];
}

void tokMonitor(Conn& c, const std::string&) { c.monitor = true; }
void tokNetwork(Conn& c, const std::string& v) { c.netName = v; }
void tokClientTagDeny(Conn& c, const std::string& v) { c.tagDeny = splitComma(v); }
// chathistory: the most lines one request may ask for; 0 or none: no limit given.
void tokChatHistory(Conn& c, const std::string& v) {
  size_t n = 0;
  for (char ch : v.substr(0, 9)) {
    if (ch < '0' || ch > '9') return;
    n = n * 10 + static_cast<size_t>(ch - '0');
  }
  c.historyMax = n;
}

using TokenHandler = void (*)(Conn&, const std::string&);

// Negated tokens ("-PREFIX") find no entry and are ignored like unknown names.
const std::unordered_map<std::string_view, TokenHandler> kTokens = {
    {"PREFIX", tokPrefix},     {"CHANTYPES", tokChanTypes}, {"CHANMODES", tokChanModes},
    {"MONITOR", tokMonitor},   {"NETWORK", tokNetwork},     {"CLIENTTAGDENY", tokClientTagDeny},
    {"CHATHISTORY", tokChatHistory},
};

// Real values are a few dozen bytes; a server sending 100,000 mode letters would make every
// later MODE line cost that much.
constexpr size_t kMaxValue = 256;

// 005 <me> NAME[=value] ... :are supported by this server
void onISupport(Conn& c, const Msg& m) {
  for (size_t i = 1; i + 1 < m.Params.size(); ++i) {
    const std::string& tok = m.Params[i];
    const size_t eq = tok.find('=');
    auto it = kTokens.find(std::string_view(tok).substr(0, eq));
    if (it == kTokens.end()) continue;
    it->second(c, eq == std::string::npos ? std::string() : tok.substr(eq + 1, kMaxValue));
  }
  c.emitConn();
  c.sline(LineKind::Raw, joinFrom(m, 1));
}

}  // namespace

void addIsupportHandlers(HandlerTable& t) { t.add("005", onISupport, 2); }

}  // namespace vesk::irc
