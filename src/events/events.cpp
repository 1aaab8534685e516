/*
 * Builds every page event as an nlohmann JSON value, plus a second path that writes the busiest
 * and largest events straight into a string. The string path must give the same bytes that a
 * default nlohmann object dumped with `dump(-1)` gives. Such an object keeps its keys sorted and
 * the dump has no spaces, so each text writer emits fields in alphabetical order. A field added to
 * a JSON builder has to be added at its sorted place in the matching text writer too. The `text`
 * overloads turn enums into the wire words the page matches on.
 */
#include "events/events.h"
#include "events/event_text.h"
#include "events/json_text.h"

#include "base/utf8.h"

#include <algorithm>

namespace vesk::events {

// Disconnected breaks to the shared return, so a value outside the enum also reads "disconnected"
// and the function always returns.
std::string_view text(ConnState s) {
  switch (s) {
    case ConnState::Connecting: return "connecting";
    case ConnState::Connected: return "connected";
    case ConnState::Disconnected: break;
  }
  return "disconnected";
}

std::string_view text(WinType t) {
  switch (t) {
    case WinType::Channel: return "channel";
    case WinType::Query: return "query";
    case WinType::Dcc: return "dcc";
    case WinType::Status: break;
  }
  return "status";
}

// Any value not listed here falls through to "info".
std::string_view text(LineKind k) {
  using K = LineKind;
  switch (k) {
    case K::Msg: return "msg";
    case K::Action: return "action";
    case K::Notice: return "notice";
    case K::Ctcp: return "ctcp";
    case K::Info: return "info";
    case K::Error: return "error";
    case K::Raw: return "raw";
    case K::Motd: return "motd";
    case K::Whois: return "whois";
    case K::Join: return "join";
    case K::Part: return "part";
    case K::Quit: return "quit";
    case K::Kick: return "kick";
    case K::Mode: return "mode";
    case K::Nick: return "nick";
    case K::Topic: return "topic";
    case K::Notify: return "notify";
    case K::Gap: return "gap";
  }
  return "info";
}

// A value outside the enum reads "connect", the same word as Connect.
std::string_view text(ScriptEv e) {
  switch (e) {
    case ScriptEv::Connect: return "connect";
    case ScriptEv::Disconnect: return "disconnect";
    case ScriptEv::Join: return "join";
    case ScriptEv::Part: return "part";
    case ScriptEv::Quit: return "quit";
    case ScriptEv::Nick: return "nick";
    case ScriptEv::Kick: return "kick";
    case ScriptEv::Topic: return "topic";
    case ScriptEv::Invite: return "invite";
    case ScriptEv::Text: return "text";
    case ScriptEv::Action: return "action";
    case ScriptEv::Notice: return "notice";
  }
  return "connect";
}

// `queued` becomes a JSON object keyed by window key and `online` an array in its stored order.
// `state` goes out as its word, not as a number.
json connRecord(const ConnRecord& c) {
  return {{"id", c.id},         {"name", c.name},           {"netId", c.netId},
          {"host", c.host},     {"port", c.port},           {"tls", c.tls},
          {"nick", c.nick},     {"state", text(c.state)},   {"lag", c.lag},
          {"prefix", c.prefix}, {"chantypes", c.chantypes}, {"away", c.away},
          {"online", c.online}, {"queued", c.queued}, {"chathistory", c.chathistory}};
}

// Windows come in the map's key order. Each window record gets the member list and the newest
// kSnapshotLines lines. appendConnFull must stay byte for byte equal to the dump of this value.
json connRecordFull(const ConnRecord& c, const std::map<std::string, Window>& wins,
                    const std::string& active) {
  json j = connRecord(c);
  json list = json::array();
  for (const auto& [key, w] : wins) {
    json rec = winRecord(w);
    rec["users"] = userList(w);
    rec["lines"] = recentLines(w);
    list.push_back(std::move(rec));
  }
  j["windows"] = std::move(list);
  j["active"] = active;
  return j;
}

json winRecord(const Window& w) {
  return {{"key", w.Key},     {"name", w.Name},   {"type", text(w.Type)},
          {"topic", w.Topic}, {"modes", w.Modes}, {"joined", w.Joined}};
}

// Sorts pointers rather than copies of the users, comparing Nick with `<`, which is byte order.
// appendUserList repeats this sort so both forms list members in the same order.
json userList(const Window& w) {
  std::vector<const User*> sorted;
  sorted.reserve(w.users.size());
  for (const auto& [key, u] : w.users) sorted.push_back(&u);
  std::sort(sorted.begin(), sorted.end(),
            [](const User* a, const User* b) { return a->Nick < b->Nick; });
  json out = json::array();
  for (const User* u : sorted) {
    // A member with neither flag stays a three-element array. One who is away with no account gets
    // [nick,prefix,host,{"away":true}].
    json entry = {u->Nick, u->Prefix, u->Host};
    if (u->Away || !u->Account.empty()) {
      json extra = json::object();
      if (!u->Account.empty()) extra["account"] = u->Account;
      if (u->Away) extra["away"] = true;
      entry.push_back(std::move(extra));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Optional keys are left out when empty or false, so the page must read a missing key as empty or
// false.
json lineRecord(const Line& l) {
  json j = {{"id", l.ID}, {"time", l.Time}, {"kind", text(l.Kind)}, {"text", l.Text}};
  if (!l.Nick.empty()) j["nick"] = l.Nick;
  if (!l.Mode.empty()) j["mode"] = l.Mode;
  if (l.Self) j["self"] = true;
  if (l.HL) j["hl"] = true;
  return j;
}

json recentLines(const Window& w, size_t max) {
  json out = json::array();
  const size_t start = w.lines.size() > max ? w.lines.size() - max : 0;
  for (size_t i = start; i < w.lines.size(); ++i) out.push_back(lineRecord(w.lines[i]));
  return out;
}

// `conns` and `dcc` are taken by value, so callers can move large trees in without a copy.
json snapshot(json conns, const config::Config& cfg, json dcc, const std::string& dataDir) {
  return {{"t", "snapshot"},   {"conns", std::move(conns)}, {"config", cfg},
          {"dcc", std::move(dcc)}, {"version", kVersion},   {"url", kProductURL},
          {"dataDir", dataDir}};
}

json configChanged(const config::Config& cfg) { return {{"t", "config"}, {"config", cfg}}; }

json connAdd(json fullRecord) {
  return {{"t", "connadd"}, {"conn", std::move(fullRecord)}, {"focus", true}};
}

json connRemove(const std::string& cid) { return {{"t", "connremove"}, {"cid", cid}}; }

json conn(const ConnRecord& c) { return {{"t", "conn"}, {"conn", connRecord(c)}}; }

json win(const std::string& cid, const Window& w, bool focus) {
  return {{"t", "win"}, {"cid", cid}, {"win", winRecord(w)}, {"focus", focus}};
}

json winClose(const std::string& cid, const std::string& key) {
  return {{"t", "winclose"}, {"cid", cid}, {"key", key}};
}

json winRename(const std::string& cid, const std::string& key, const std::string& newKey,
               const std::string& name) {
  return {{"t", "winrename"}, {"cid", cid}, {"key", key}, {"newKey", newKey}, {"name", name}};
}

json focus(const std::string& cid, const std::string& key) {
  return {{"t", "focus"}, {"cid", cid}, {"key", key}};
}

json line(const std::string& cid, const std::string& key, const Line& l) {
  return {{"t", "line"}, {"cid", cid}, {"key", key}, {"line", lineRecord(l)}};
}

// `top` is always present. `news`, `before` and `error` appear only when set, and an empty `lines`
// array is still sent.
json replay(const std::string& cid, const std::string& key, const std::vector<Line>& lines, const Replay& how) {
  json list = json::array();
  for (const auto& l : lines) list.push_back(lineRecord(l));
  json j = {{"t", "replay"}, {"cid", cid}, {"key", key}, {"lines", std::move(list)}, {"top", how.top}};
  if (how.news) j["news"] = true;
  if (how.before) j["before"] = *how.before;
  if (!how.error.empty()) j["error"] = how.error;
  return j;
}

json users(const std::string& cid, const Window& w) {
  return {{"t", "users"}, {"cid", cid}, {"key", w.Key}, {"users", userList(w)}};
}

namespace {

// ,"name":"value" after an earlier field.
void appendField(std::string& out, const char* name, std::string_view value) {
  // Writes a leading comma, so it is only valid after the object's first field.
  out += ",\"";
  out += name;
  out += "\":";
  appendJsonString(out, value);
}

// The members as userList writes them.
void appendUserList(std::string& out, const Window& w) {
  std::vector<const User*> sorted;
  sorted.reserve(w.users.size());
  for (const auto& [key, u] : w.users) sorted.push_back(&u);
  std::sort(sorted.begin(), sorted.end(),
            [](const User* a, const User* b) { return a->Nick < b->Nick; });
  // About 40 bytes per member is only a size hint; the string still grows past it if needed.
  out.reserve(out.size() + sorted.size() * 40);
  out += '[';
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i) out += ',';
    out += '[';
    appendJsonString(out, sorted[i]->Nick);
    out += ',';
    appendJsonString(out, sorted[i]->Prefix);
    out += ',';
    appendJsonString(out, sorted[i]->Host);
    // The fourth element as userList writes it, keys in the serializer's (sorted) order.
    if (sorted[i]->Away || !sorted[i]->Account.empty()) {
      // "account" sorts before "away", matching the dumped object. The comma before "away" is
      // written only when "account" came first, for example {"account":"bob","away":true}.
      out += ",{";
      if (!sorted[i]->Account.empty()) {
        out += "\"account\":";
        appendJsonString(out, sorted[i]->Account);
      }
      if (sorted[i]->Away) out += sorted[i]->Account.empty() ? "\"away\":true" : ",\"away\":true";
      out += '}';
    }
    out += ']';
  }
  out += ']';
}

// lineRecord, keys in the serializer's (sorted) order.
void appendLineRecord(std::string& out, const Line& l) {
  // Keys go in sorted order: hl, id, kind, mode, nick, self, text, time. "hl" is first, so it
  // carries its own trailing comma; every later field writes a leading one.
  out += '{';
  if (l.HL) out += "\"hl\":true,";
  out += "\"id\":";
  out += std::to_string(l.ID);
  out += ",\"kind\":\"";
  // Written without escaping, because text(LineKind) only returns fixed lowercase words.
  out += text(l.Kind);
  out += '"';
  if (!l.Mode.empty()) appendField(out, "mode", l.Mode);
  if (!l.Nick.empty()) appendField(out, "nick", l.Nick);
  if (l.Self) out += ",\"self\":true";
  appendField(out, "text", l.Text);
  out += ",\"time\":";
  out += std::to_string(l.Time);
  out += '}';
}

// Uses the same dump arguments as Hub::serialize, so invalid UTF-8 is replaced the same way in
// both paths.
std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string usersText(const std::string& cid, const Window& w) {
  // The field order cid, key, t, users is the sorted order of the users() builder's keys.
  std::string out = "{\"cid\":";
  appendJsonString(out, cid);
  appendField(out, "key", w.Key);
  out += ",\"t\":\"users\",\"users\":";
  appendUserList(out, w);
  out += '}';
  return out;
}

std::string lineText(const std::string& cid, const std::string& key, const Line& l) {
  std::string out = "{\"cid\":";
  // 128 bytes covers the fixed keys, the ids and the time. Text and nick are added because they
  // make up most of a line's size.
  out.reserve(128 + l.Text.size() + l.Nick.size());
  appendJsonString(out, cid);
  appendField(out, "key", key);
  out += ",\"line\":";
  appendLineRecord(out, l);
  out += ",\"t\":\"line\"}";
  return out;
}

std::string scriptEventText(const ScriptEvent& e) {
  // Keys in the serializer's (sorted) order.
  std::string out = "{\"cid\":";
  out.reserve(192 + e.text.size());
  appendJsonString(out, e.cid);
  appendField(out, "ev", text(e.ev));
  appendField(out, "host", e.host);
  appendField(out, "me", e.me);
  appendField(out, "network", e.network);
  if (e.newnick) appendField(out, "newnick", *e.newnick);
  appendField(out, "nick", e.nick);
  // `self` is always written as true or false, because scriptEvent stores it unconditionally.
  // newnick and victim appear only when set.
  out += e.self ? ",\"self\":true" : ",\"self\":false";
  out += ",\"t\":\"sev\"";
  appendField(out, "target", e.target);
  appendField(out, "text", e.text);
  appendField(out, "user", e.user);
  if (e.victim) appendField(out, "victim", *e.victim);
  out += '}';
  return out;
}

void appendConnFull(std::string& out, const ConnRecord& c, const std::map<std::string, Window>& wins,
                    const std::string& active) {
  // `active` is put into the head object so the serializer places it at its sorted spot, which is
  // first. Every connRecord key sorts before "windows".
  json head = connRecord(c);
  head["active"] = active;
  std::string record = dumped(head);
  record.pop_back();  // "windows" sorts after every other key: it closes the record
  out += record;
  out += ",\"windows\":[";
  bool first = true;
  for (const auto& [key, w] : wins) {
    if (!first) out += ',';
    first = false;
    // The window's keys follow in sorted order: joined, key, lines, modes, name, topic, type,
    // users. These are winRecord's fields plus the two that connRecordFull adds.
    out += "{\"joined\":";
    out += w.Joined ? "true" : "false";
    appendField(out, "key", w.Key);
    out += ",\"lines\":[";
    // Takes the same slice of lines as recentLines does with its default max.
    const size_t start = w.lines.size() > kSnapshotLines ? w.lines.size() - kSnapshotLines : 0;
    for (size_t i = start; i < w.lines.size(); ++i) {
      if (i > start) out += ',';
      appendLineRecord(out, w.lines[i]);
    }
    out += ']';
    appendField(out, "modes", w.Modes);
    appendField(out, "name", w.Name);
    appendField(out, "topic", w.Topic);
    out += ",\"type\":\"";
    out += text(w.Type);
    out += "\",\"users\":";
    appendUserList(out, w);
    out += '}';
  }
  // Closes the windows array and the connection object whose brace was removed above.
  out += "]}";
}

std::string snapshotText(const std::vector<std::string>& conns, const config::Config& cfg, const json& dcc,
                         const std::string& dataDir) {
  // The reserve is 256 bytes for the fixed fields, plus each connection's text and its separating
  // comma. Config and dcc may still grow the string.
  size_t size = 256;
  for (const auto& c : conns) size += c.size() + 1;
  std::string out;
  out.reserve(size);
  // Keys go in sorted order: config, conns, dataDir, dcc, t, url, version. The connection texts
  // are pasted in as they are, with no second parse.
  out += "{\"config\":";
  // Converting `cfg` through json() uses the same conversion as snapshot's {"config", cfg}, so
  // both paths give the same bytes.
  out += dumped(json(cfg));
  out += ",\"conns\":[";
  for (size_t i = 0; i < conns.size(); ++i) {
    if (i) out += ',';
    out += conns[i];
  }
  out += ']';
  appendField(out, "dataDir", dataDir);
  out += ",\"dcc\":";
  out += dumped(dcc);
  out += ",\"t\":\"snapshot\"";
  appendField(out, "url", kProductURL);
  appendField(out, "version", kVersion);
  out += '}';
  return out;
}

json clear(const std::string& cid, const std::string& key) {
  return {{"t", "clear"}, {"cid", cid}, {"key", key}};
}

// A count of 0 tells the page that nothing waits any more.
json sendQueue(const std::string& cid, const std::string& key, size_t waiting) {
  return {{"t", "queued"}, {"cid", cid}, {"key", key}, {"n", waiting}};
}

json typing(const std::string& cid, const std::string& key, const std::string& nick,
            const std::string& state) {
  return {{"t", "typing"}, {"cid", cid}, {"key", key}, {"nick", nick}, {"state", state}};
}

// `quiet` is added only when true.
json notify(const std::string& cid, const std::string& nick, bool online, bool quiet) {
  json j = {{"t", "notify"}, {"cid", cid}, {"nick", nick}, {"online", online}};
  if (quiet) j["quiet"] = true;
  return j;
}

json chanList(const std::string& cid, const std::vector<ChanItem>& items) {
  json list = json::array();
  for (const auto& it : items)
    list.push_back({{"name", it.name}, {"users", it.users}, {"topic", it.topic}});
  return {{"t", "chanlist"}, {"cid", cid}, {"items", std::move(list)}};
}

json banList(const std::string& cid, const std::string& chan, const std::vector<BanItem>& items) {
  json list = json::array();
  for (const auto& it : items) list.push_back({{"mask", it.mask}, {"by", it.by}, {"time", it.time}});
  return {{"t", "banlist"}, {"cid", cid}, {"chan", chan}, {"items", std::move(list)}};
}

json transferRecord(const TransferRecord& r) {
  return {{"id", r.id},       {"kind", r.kind},   {"cid", r.cid},         {"nick", r.nick},
          {"file", r.file},   {"path", r.path},   {"size", r.size},       {"done", r.done},
          {"incoming", r.incoming}, {"state", r.state}, {"err", r.err},   {"speed", r.speed},
          {"passive", r.passive},   {"started", r.started}, {"danger", r.danger}};
}

json dcc(json transfer) { return {{"t", "dcc"}, {"d", std::move(transfer)}}; }

json dccAll(json transfers) { return {{"t", "dccall"}, {"items", std::move(transfers)}}; }

json dccPick(const std::string& cid, const std::string& nick) {
  return {{"t", "dccpick"}, {"cid", cid}, {"nick", nick}};
}

json dccList() { return {{"t", "dcclist"}}; }

json scriptEvent(const ScriptEvent& e) {
  json j = {{"t", "sev"},       {"cid", e.cid},   {"ev", text(e.ev)},         {"nick", e.nick},
            {"user", e.user},   {"host", e.host}, {"target", e.target}, {"text", e.text},
            {"self", e.self},   {"me", e.me},     {"network", e.network}};
  if (e.newnick) j["newnick"] = *e.newnick;
  if (e.victim) j["victim"] = *e.victim;
  return j;
}

json upload(const std::string& id, int64_t sent, int64_t total) {
  return {{"t", "upload"}, {"id", id}, {"sent", sent}, {"total", total}};
}

json historyState(bool rebuilding, int64_t lines) {
  return {{"t", "history"}, {"rebuilding", rebuilding}, {"lines", lines}};
}

}  // namespace vesk::events
