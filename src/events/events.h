#pragma once
// The event contract: every event the page receives, and the records inside them, is built here
// and nowhere else. Field and type names are the page's API.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "model/kinds.h"
#include "model/window.h"

namespace vesk::events {

using nlohmann::json;

std::string_view text(ConnState s);
std::string_view text(WinType t);
std::string_view text(LineKind k);

// --- records

// The connection record, short form.
struct ConnRecord {
  std::string id, name, netId, host;
  int port = 0;
  bool tls = false;
  std::string nick;
  ConnState state = ConnState::Disconnected;
  int64_t lag = 0;
  std::string prefix, chantypes;
  bool away = false;
  std::vector<std::string> online;  // already in lower() order
  std::map<std::string, size_t> queued;  // lines waiting to be sent, by window key
  bool chathistory = false;  // the server can send earlier lines of a window
};

json connRecord(const ConnRecord& c);
// The full form: windows with members and their newest lines, and the active key.
json connRecordFull(const ConnRecord& c, const std::map<std::string, Window>& wins,
                    const std::string& active);
json winRecord(const Window& w);
// [nick, prefix, host] triples sorted by nick in byte order; a member whose away state or
// account is known has a fourth element, {"away": true, "account": name}, each key only when set.
json userList(const Window& w);
json lineRecord(const Line& l);
// The newest `max` lines, oldest first.
json recentLines(const Window& w, size_t max = kSnapshotLines);

struct ChanItem {
  std::string name;
  int64_t users = 0;
  std::string topic;
};

// A DCC transfer or chat as the page sees it.
struct TransferRecord {
  std::string id, kind, cid, nick, file, path;
  int64_t size = -1, done = 0;
  bool incoming = false;
  std::string state, err;
  int64_t speed = 0;  // whole bytes per second
  bool passive = false;
  int64_t started = 0;  // Unix milliseconds
  bool danger = false;
};
json transferRecord(const TransferRecord& r);

struct BanItem {
  std::string mask, by, time;
};

// What a script event reports.
enum class ScriptEv { Connect, Disconnect, Join, Part, Quit, Nick, Kick, Topic, Invite, Text, Action, Notice };
std::string_view text(ScriptEv e);

// An event for the user scripts. `newnick` and `victim` travel only with "nick" and "kick".
struct ScriptEvent {
  std::string cid;
  ScriptEv ev = ScriptEv::Connect;
  std::string nick, user, host, target, text;
  bool self = false;
  std::string me, network;
  std::optional<std::string> newnick, victim;
};

// --- events

inline constexpr const char* kVersion = "1.8.1";
inline constexpr const char* kProductURL = "https://vesk.fernwick.net/";
// Who made it, as the CTCP VERSION reply and the about box credit it.
inline constexpr const char* kCredit = "written by the Vesk developers";

json snapshot(json conns, const config::Config& cfg, json dcc, const std::string& dataDir);
json configChanged(const config::Config& cfg);
json connAdd(json fullRecord);
json connRemove(const std::string& cid);
json conn(const ConnRecord& c);
json win(const std::string& cid, const Window& w, bool focus);
json winClose(const std::string& cid, const std::string& key);
json winRename(const std::string& cid, const std::string& key, const std::string& newKey,
               const std::string& name);
json focus(const std::string& cid, const std::string& key);
json line(const std::string& cid, const std::string& key, const Line& l);
// chathistory: lines the server kept for a window, oldest first. They go after the window's
// lines (`news`: lines missed while away, counted as unread; else shown only), or with `top`
// before its first line: the answer to "load older", sent even when empty, with `error` saying
// why when there is none. `before`: the line they go before; a page whose first line is another
// one (it holds fewer) does not take them.
struct Replay {
  bool top = false;
  bool news = false;
  std::optional<int64_t> before{};
  std::string error{};
};
json replay(const std::string& cid, const std::string& key, const std::vector<Line>& lines, const Replay& how);
json users(const std::string& cid, const Window& w);
json clear(const std::string& cid, const std::string& key);
// How many of our lines typed in a window wait for the connection's pace (0: none any more).
json sendQueue(const std::string& cid, const std::string& key, size_t waiting);
json typing(const std::string& cid, const std::string& key, const std::string& nick,
            const std::string& state);
json notify(const std::string& cid, const std::string& nick, bool online, bool quiet);
json chanList(const std::string& cid, const std::vector<ChanItem>& items);
json banList(const std::string& cid, const std::string& chan, const std::vector<BanItem>& items);
json dcc(json transfer);
json dccAll(json transfers);
json dccPick(const std::string& cid, const std::string& nick);
json dccList();
json scriptEvent(const ScriptEvent& e);
json upload(const std::string& id, int64_t sent, int64_t total);
// The indexed history started or finished being made from the chat logs; `lines` is the count
// it holds after a rebuild.
json historyState(bool rebuilding, int64_t lines);

}  // namespace vesk::events
