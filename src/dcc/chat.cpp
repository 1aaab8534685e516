// DCC chat: offering one, its "=" window, lines framed by LF both ways, and ending it.
#include <fmt/format.h>

#include <deque>

#include "config/store.h"
#include "dcc/io_ops.h"
#include "dcc/negotiate.h"
#include "dcc/transfer.h"
#include "irc/conn.h"
#include "base/case_map.h"
#include "base/utf8.h"

namespace vesk::dcc {

// Lines typed into the window, written one at a time on the network thread.
struct ChatOut {
  // payload is the bytes sent, ending in LF and wrapped in \001ACTION for an action; text is what
  // the window echoes.
  struct Item {
    std::string payload, text;
    bool action = false;
  };
  std::deque<Item> queue;
  // True while a writeQueued coroutine drains the queue, so a second one is spawned only after the
  // first has finished.
  bool writing = false;
};

namespace {

// A line without LF may not grow past this; it is shown as it stands.
constexpr size_t kMaxChatLine = 1 << 20;
// An incoming line starting with this prefix is shown as an action.
constexpr std::string_view kAction = "\001ACTION ";

std::string winKeyOf(const DccPtr& d) {
  std::lock_guard lk(d->mu);
  return d->winKey;
}

// Strips trailing CR and LF, skips lines that end up empty and converts the rest with
// toUtf8Lossless. For example, "\001ACTION waves\001\r" becomes an Action line reading "waves".
// The line is lost if the connection or the window is gone.
void showReceived(Registry& r, const DccPtr& d, const std::string& key, std::string_view raw) {
  while (!raw.empty() && (raw.back() == '\r' || raw.back() == '\n')) raw.remove_suffix(1);
  if (raw.empty()) return;
  std::string text = toUtf8Lossless(raw);
  LineKind kind = LineKind::Msg;
  if (text.compare(0, kAction.size(), kAction) == 0) {
    kind = LineKind::Action;
    text.erase(0, kAction.size());
    if (!text.empty() && text.back() == '\001') text.pop_back();
  }
  auto c = r.env.conn(d->CID);
  if (!c) return;
  if (auto* w = c->findWin(key)) c->addLine(w, kind, d->Nick, "", text, false, true);
}

// The socket is reread under d->mu for each item; when it is null, the line reports not_connected.
// Items whose connection or window is gone are still removed, so the loop always ends and clears
// writing.
asio::awaitable<void> writeQueued(Registry& r, DccPtr d, std::shared_ptr<ChatOut> out) {
  while (!out->queue.empty()) {
    auto item = std::move(out->queue.front());
    out->queue.pop_front();
    std::shared_ptr<tcp::socket> s;
    {
      std::lock_guard lk(d->mu);
      s = d->nc;
    }
    error_code ec = asio::error::not_connected;
    if (s) ec = co_await writeAll(*s, asio::buffer(item.payload), r.env.timings.chatWrite);
    auto c = r.env.conn(d->CID);
    if (!c) continue;
    auto* w = c->findWin(winKeyOf(d));
    if (!w) continue;
    if (ec)
      c->addLine(w, LineKind::Error, "", "", "Couldn't send: " + ec.message());
    else
      c->addLine(w, item.action ? LineKind::Action : LineKind::Msg, c->Nick, "", item.text, true);
  }
  out->writing = false;
}

asio::awaitable<void> offerChat(Registry& r, DccPtr d) {
  bool passive;
  {
    std::lock_guard lk(d->mu);
    passive = d->Passive;
  }
  // A passive offer carries address 0, port 0 and a token. If the record is still waiting after
  // passiveReplyWait, it fails with a timeout message.
  if (passive) {
    const std::string token = randToken();
    {
      std::lock_guard lk(d->mu);
      d->Token = token;
    }
    dccCTCP(r, d, "DCC CHAT chat 0 0 " + token);
    r.later(d, r.env.timings.passiveReplyWait, [&r](const DccPtr& rec) {
      if (stateOf(rec) == "waiting") r.dccSetState(rec, "failed", rec->Nick + " didn't accept in time");
    });
    co_return;
  }
  auto adv = co_await dccAdvertise(r, d);
  if (!adv) co_return;
  const auto& [ln, port, ip] = *adv;
  // The record may have left the waiting state while the listener was set up; the listener is then
  // closed without being advertised.
  if (stateOf(d) != "waiting") {
    error_code ec;
    ln->close(ec);
    co_return;
  }
  dccCTCP(r, d, fmt::format("DCC CHAT chat {} {}", ip, port));
  dccAcceptAndRun(r, d, ln, r.env.timings.offerAcceptWait);
}

}  // namespace

void dccOfferChat(Registry& r, const std::string& cid, const std::string& nick) {
  auto d = std::make_shared<DCC>();
  d->Kind = "chat";
  d->CID = cid;
  d->Nick = nick;
  d->State = "waiting";
  d->Passive = r.env.store.settings()->DccPassive;
  // Registered before the coroutine is spawned, so the waiting record exists when the offer goes
  // out.
  r.dccNew(d);
  r.dccLine(d, LineKind::Info, "DCC: asking " + nick + " for a direct chat...");
  spawn(r, offerChat(r, d));
}

asio::awaitable<void> dccChatLoop(Registry& r, DccPtr d, std::shared_ptr<tcp::socket> s) {
  const std::string name = "=" + d->Nick;
  std::string key;
  {
    auto c = r.env.conn(d->CID);
    if (!c) {
      error_code ec;
      s->close(ec);
      co_return;
    }
    // The window key and a fresh ChatOut are stored under d->mu before any read. dccChatFor finds
    // the chat by that key, and posted lines are dropped while chat is still null.
    auto& w = c->getWin(name, WinType::Dcc, true);
    key = w.Key;
    {
      std::lock_guard dl(d->mu);
      d->winKey = key;
      d->chat = std::make_shared<ChatOut>();
    }
    w.Joined = true;
    c->emitWin(w, false);
    c->addLine(&w, LineKind::Join, d->Nick, "", "Direct chat with " + d->Nick + " started (DCC)");
  }
  std::string buf;
  for (;;) {
    error_code ec = co_await readLine(*s, buf, kMaxChatLine, r.env.timings.chatSilence);
    if (ec == asio::error::not_found) {
      // No LF within the bound: show what came rather than hold more.
      showReceived(r, d, key, buf);
      buf.clear();
      continue;
    }
    if (ec) break;
    // Shows each complete line and keeps the unfinished tail in buf: "a\nb\nc" shows a and b and
    // leaves "c".
    size_t start = 0;
    for (size_t lf; (lf = buf.find('\n', start)) != std::string::npos; start = lf + 1)
      showReceived(r, d, key, std::string_view(buf).substr(start, lf - start));
    buf.erase(0, start);
  }
  // A partial line left when the read fails or chatSilence passes is shown before the window is
  // marked ended.
  showReceived(r, d, key, buf);
  if (auto c = r.env.conn(d->CID)) {
    if (auto* w = c->findWin(key)) {
      w->Joined = false;
      c->emitWin(*w, false);
      c->addLine(w, LineKind::Part, d->Nick, "", "Direct chat with " + d->Nick + " ended");
    }
  }
  // Only an active record becomes done, so a failed or already finished state is kept.
  if (stateOf(d) == "active") r.dccSetState(d, "done", "");
  error_code ec;
  s->close(ec);
}

DccPtr dccChatFor(Registry& r, const std::string& cid, const std::string& key) {
  // Takes r.mu first, then each record's mu.
  std::lock_guard lk(r.mu);
  for (const auto& [id, d] : r.items) {
    if (d->Kind != "chat" || d->CID != cid) continue;
    std::lock_guard dl(d->mu);
    if (d->winKey == key && d->State == "active") return d;
  }
  return nullptr;
}

void dccChatSay(Registry& r, irc::Conn& c, const std::string& key, const std::string& name,
                      const std::string& text, bool action) {
  auto d = dccChatFor(r, c.ID, key);
  if (!d) {
    // name is the window name; substr(1) drops its leading "=", so "=bob" suggests /dcc chat bob.
    c.addLine(c.findWin(key), LineKind::Error, "", "",
              "This direct chat is closed. Type /dcc chat " + name.substr(name.empty() ? 0 : 1) +
                  " to start a new one.");
    return;
  }
  ChatOut::Item item{(action ? "\001ACTION " + text + "\001" : text) + "\n", text, action};
  // The queue and writing flag are touched only inside posted tasks and the coroutine they spawn.
  r.post([&r, d, item = std::move(item)]() mutable {
    std::shared_ptr<ChatOut> out;
    {
      std::lock_guard lk(d->mu);
      out = d->chat;
    }
    if (!out) return;
    out->queue.push_back(std::move(item));
    if (out->writing) return;
    out->writing = true;
    spawn(r, writeQueued(r, d, out));
  });
}

void dccCloseChat(Registry& r, const std::string& cid, const std::string& key) {
  // Posted like dccChatSay; nothing happens when no active chat has that window key.
  r.post([&r, cid, key] {
    if (auto d = dccChatFor(r, cid, key)) r.dccSetState(d, "done", "");
  });
}

}  // namespace vesk::dcc
