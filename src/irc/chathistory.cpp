#include "irc/chathistory.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/case_map.h"
#include "events/events.h"
#include "irc/chat_log.h"
#include "irc/conn.h"
#include "irc/ctcp.h"
#include "irc/ignore.h"
#include "irc/masked_echo.h"
#include "irc/tags.h"

namespace vesk::irc {

namespace {

// Batches open at once (servers answer one request after the other) and requests in flight; a
// server sending more is not one to follow. A batch keeps at most a window's worth of lines.
constexpr size_t kMaxOpenBatches = 4;
constexpr size_t kMaxAsks = 2 * kMaxWindows;
// A request the server never answers ends after this, so "load older" cannot wait forever.
constexpr std::chrono::seconds kAskTimeout{60};
// Longer msgids are no real ones and are not kept.
constexpr size_t kMaxMsgID = 128;

HistoryState& state(Conn& c) {
  if (!c.history) c.history = std::make_shared<HistoryState>();
  return *c.history;
}

bool pending(Conn& c, const std::string& key, HistoryAsk kind) {
  const auto& asks = state(c).asks;
  return std::any_of(asks.begin(), asks.end(), [&](const HistoryRequest& r) { return r.key == key && r.kind == kind; });
}

// At most the window's line cap, and at most what the server takes in one request.
size_t serverLimit(const Conn& c, size_t want) {
  return c.historyMax > 0 ? std::min(want, c.historyMax) : want;
}

// The newest time heard from the server in w, else its newest line's.
int64_t newestTime(const Window& w) { return w.heardAt ? w.heardAt : w.lines.back().Time; }

int64_t oldestTime(const Window& w) {
  int64_t t = w.lines.front().Time;
  for (const auto& l : w.lines) t = std::min(t, l.Time);
  return t;
}

std::string fullText() { return fmt::format("This window holds as many lines as it keeps ({})", kMaxLines); }

void endRequest(Conn& c, const HistoryRequest& r, const std::string& why) {
  if (r.kind != HistoryAsk::Older) return;
  c.emit(events::replay(c.ID, r.key, {}, {.top = true, .error = why}));
}

void ask(Conn& c, Window& w, HistoryAsk kind, size_t limit) {
  HistoryState& st = state(c);
  if (st.asks.size() >= kMaxAsks || pending(c, w.Key, kind)) return;
  std::string line;
  switch (kind) {
    case HistoryAsk::CatchUp:
      line = fmt::format("CHATHISTORY AFTER {} timestamp={} {}", w.Name, formatServerTime(newestTime(w)), limit);
      break;
    case HistoryAsk::Context: line = fmt::format("CHATHISTORY LATEST {} * {}", w.Name, limit); break;
    case HistoryAsk::Older:
      line = w.lines.empty()
                 ? fmt::format("CHATHISTORY LATEST {} * {}", w.Name, limit)
                 : fmt::format("CHATHISTORY BEFORE {} timestamp={} {}", w.Name, formatServerTime(oldestTime(w)), limit);
      break;
  }
  if (!c.send(line)) return;
  const uint64_t id = ++st.lastId;
  st.asks.push_back({id, w.Key, kind, limit});
  c.later(kAskTimeout, [id](Conn& c) {
    auto& asks = state(c).asks;
    auto it = std::find_if(asks.begin(), asks.end(), [&](const HistoryRequest& r) { return r.id == id; });
    if (it == asks.end()) return;
    const HistoryRequest r = *it;
    asks.erase(it);
    endRequest(c, r, "No answer from the server");
  });
}

// The request a batch or failure for window `key` answers: the first sent for it.
std::optional<HistoryRequest> takeAsk(Conn& c, const std::string& key) {
  auto& asks = state(c).asks;
  auto it = std::find_if(asks.begin(), asks.end(), [&](const HistoryRequest& r) { return r.key == key; });
  if (it == asks.end()) return std::nullopt;
  HistoryRequest r = *it;
  asks.erase(it);
  return r;
}

// The mark where lines may be missing; never logged.
Line gapLine(int64_t time) {
  Line l;
  l.ID = nextLineID();
  l.Time = time;
  l.Kind = LineKind::Gap;
  l.Text = kGapText;
  return l;
}

void addGap(Conn& c, Window& w) {
  Line l = gapLine(nowMillis());
  c.env.hub.emit(events::line(c.ID, w.Key, l));
  w.push(std::move(l));
}

// A PRIVMSG or NOTICE of a batch as w would show it; none for anything else.
std::optional<Line> historyLine(Conn& c, const Window& w, const Msg& m) {
  const bool notice = m.Cmd == "NOTICE";
  if ((m.Cmd != "PRIVMSG" && !notice) || m.Params.size() < 2 || m.Nick.empty() || m.Nick.size() > kMaxNickBytes)
    return std::nullopt;
  if (ignored(c, m)) return std::nullopt;
  Line l;
  l.Kind = notice ? LineKind::Notice : LineKind::Msg;
  l.Nick = m.Nick;
  std::string text = m.Last();
  if (auto q = parseCtcp(text)) {
    if (notice || q->command != "ACTION") return std::nullopt;  // queries were answered long ago
    l.Kind = LineKind::Action;
    text = q->args;
  }
  l.Self = c.isMe(m.Nick);
  // What we once sent a service may hold a password.
  if (l.Self && plainLower(m.Arg(0)).ends_with("serv")) text = maskedEcho(text);
  l.Text = boundedText(std::move(text));
  if (l.Kind == LineKind::Msg) l.Mode = c.modeOf(w, m.Nick);
  l.HL = !l.Self && (w.Type == WinType::Query || c.highlight(l.Text) || (!notice && c.hlNick(m.Nick)));
  const auto time = tagValue(m, "time");
  l.Time = time ? parseServerTime(*time).value_or(nowMillis()) : nowMillis();
  if (auto id = tagValue(m, "msgid"); id && id->size() <= kMaxMsgID) l.MsgID = std::move(*id);
  return l;
}

// The lines of a batch for w, in time order, without those held already or repeated.
std::vector<Line> newLines(Conn& c, const Window& w, const HistoryBatch& b) {
  std::vector<Line> out;
  std::unordered_set<std::string> seen;
  for (const Msg& m : b.lines) {
    auto l = historyLine(c, w, m);
    if (!l) continue;
    if (!l->MsgID.empty() && (w.msgIDs.count(l->MsgID) || !seen.insert(l->MsgID).second)) continue;
    out.push_back(std::move(*l));
  }
  std::stable_sort(out.begin(), out.end(), [](const Line& a, const Line& b) { return a.Time < b.Time; });
  return out;
}

void finish(Conn& c, const HistoryBatch& b) {
  const auto r = takeAsk(c, b.key);
  Window* w = c.findWin(b.key);
  if (!w || (w->Type != WinType::Channel && w->Type != WinType::Query)) return;
  std::vector<Line> lines = newLines(c, *w, b);
  const HistoryAsk kind = r ? r->kind : HistoryAsk::Context;  // unasked: shown, nothing more
  if (kind == HistoryAsk::Older) {
    events::Replay how{.top = true};
    if (!w->lines.empty()) how.before = w->lines.front().ID;
    const int64_t first = olderLineIDs(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) lines[i].ID = first + static_cast<int64_t>(i);
    if (!lines.empty() && w->prepend(lines) == 0) how.error = fullText();
    c.emit(events::replay(c.ID, w->Key, lines, how));
    return;
  }
  std::vector<Line> shown;
  const bool news = kind == HistoryAsk::CatchUp;
  // As many as asked for: older ones may be missing between the lines held and these.
  if (news && r->limit > 0 && b.count >= r->limit) shown.push_back(gapLine(lines.empty() ? nowMillis() : lines[0].Time));
  for (auto& l : lines) {
    l.ID = nextLineID();
    w->heardAt = std::max(w->heardAt, l.Time);
    // Newer than the newest line held, so not in the log yet; a window that held nothing may
    // have logged these in an earlier session.
    if (news) logLine(c, *w, l);
    shown.push_back(std::move(l));
  }
  if (shown.empty()) return;
  for (const auto& l : shown) w->push(l);
  c.emit(events::replay(c.ID, w->Key, shown, {.news = news}));
}

// FAIL CHATHISTORY <code> [<context>...] :<description>
bool onFail(Conn& c, const Msg& m) {
  auto& asks = state(c).asks;
  if (asks.empty()) return false;
  std::optional<HistoryRequest> r;
  for (size_t i = 2; i + 1 < m.Params.size() && !r; ++i) r = takeAsk(c, lower(m.Params[i]));
  if (!r) {
    r = asks.front();
    asks.pop_front();
  }
  const std::string why = fmt::format("{} ({})", m.Last(), m.Arg(1));
  Window* w = c.findWin(r->key);
  c.addLine(w, LineKind::Error, "", "", "History not available: " + why);
  endRequest(c, *r, why);
  return true;
}

}  // namespace

bool historyOn(const Conn& c) {
  return c.registered && c.hasCap("draft/chathistory") && c.hasCap("batch") && c.hasCap("server-time") &&
         c.hasCap("message-tags");
}

void historyOnJoin(Conn& c, Window& w) {
  const bool held = !w.lines.empty();
  const bool missed = std::exchange(w.missed, false);
  if (!historyOn(c)) {
    if (missed && held) addGap(c, w);
    return;
  }
  ask(c, w, held ? HistoryAsk::CatchUp : HistoryAsk::Context, serverLimit(c, kMaxLines));
}

void historyForQueries(Conn& c) {
  for (auto& [key, w] : c.wins)
    if (w.Type == WinType::Query && w.missed) historyOnJoin(c, w);
}

std::optional<std::string> loadOlder(Conn& c, const std::string& key, std::optional<int64_t> before) {
  Window* w = c.findWin(key);
  if (!w || (w->Type != WinType::Channel && w->Type != WinType::Query)) return "No such window";
  // A page that holds fewer lines than the window (a snapshot has only the newest) gets those
  // first: the server's lines must not leave a hole above them.
  if (before) {
    auto end = std::lower_bound(w->lines.begin(), w->lines.end(), *before,
                                [](const Line& l, int64_t id) { return l.ID < id; });
    if (end != w->lines.begin()) {
      auto start = end - std::min(end - w->lines.begin(), static_cast<std::ptrdiff_t>(kOlderLines));
      c.emit(events::replay(c.ID, w->Key, std::vector<Line>(start, end), {.top = true, .before = *before}));
      return std::nullopt;
    }
  }
  if (!historyOn(c)) return "The server keeps no history for this connection";
  if (w->lines.size() >= kMaxLines) return fullText();
  ask(c, *w, HistoryAsk::Older, serverLimit(c, std::min(kOlderLines, kMaxLines - w->lines.size())));
  return std::nullopt;
}

bool takeHistory(Conn& c, const Msg& m) {
  if (!c.hasCap("batch")) return false;
  if (m.Cmd == "FAIL" && m.Arg(0) == "CHATHISTORY") return onFail(c, m);
  auto& open = state(c).open;
  if (m.Cmd == "BATCH") {
    const std::string& ref = m.Arg(0);
    if (ref.size() > 1 && ref[0] == '+' && m.Arg(1) == "chathistory" && m.Params.size() >= 3) {
      if (open.size() < kMaxOpenBatches) open[ref.substr(1)] = HistoryBatch{lower(m.Arg(2))};
      return true;
    }
    if (ref.size() > 1 && ref[0] == '-') {
      auto it = open.find(ref.substr(1));
      if (it == open.end()) return false;
      const HistoryBatch b = std::move(it->second);
      open.erase(it);
      finish(c, b);
      return true;
    }
    return false;
  }
  const auto ref = tagValue(m, "batch");
  if (!ref) return false;
  auto it = open.find(*ref);
  if (it == open.end()) return false;
  HistoryBatch& b = it->second;
  ++b.count;
  if (b.lines.size() < kMaxLines && b.bytes + m.Last().size() <= kWindowBudget) {
    b.bytes += m.Last().size();
    b.lines.push_back(m);
  }
  return true;
}

void endHistory(Conn& c) {
  if (!c.history) return;
  const auto asks = std::move(c.history->asks);
  c.history.reset();
  for (const auto& r : asks) endRequest(c, r, "Disconnected");
}

}  // namespace vesk::irc
