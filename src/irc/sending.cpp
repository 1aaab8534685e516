// Outgoing lines: everything for the server passes through the connection's send queue, drained
// by one timer on the network thread. A line is shown (and logged) as ours when it is handed to
// the socket, not when it is queued; with echo-message, when the server echoes it (echo.cpp).
#include <map>
#include <set>

#include "base/case_map.h"
#include "events/events.h"
#include "irc/conn.h"
#include "irc/echo.h"
#include "irc/transport.h"

namespace vesk::irc {

void Conn::showWaiting(const std::string& win) {
  const size_t n = sendQ.waiting(win);
  auto it = waitShown.find(win);
  if ((it == waitShown.end() ? 0 : it->second) == n) return;
  if (n == 0) waitShown.erase(it);
  else waitShown[win] = n;
  emit(events::sendQueue(ID, win, n));
}

bool Conn::send(std::string_view line) { return sendFrom(sendWin, std::string(line)); }

bool Conn::sendFrom(const std::string& win, std::string line, Echo echo) {
  if (!nc) return false;
  sendQ.push(Outgoing{std::move(line), win, std::move(echo)});
  drainSends();
  showWaiting(win);
  return true;
}

bool Conn::reply(std::string_view line) {
  if (!nc) return false;
  sendQ.urgent(std::string(line));
  drainSends();
  return true;
}

size_t Conn::cancelSends(const std::string& win) {
  const size_t n = sendQ.cancel(win);
  showWaiting(win);
  return n;
}

void Conn::dropSends() {
  sendQ.reset();
  sendTimer.cancel();
  sendArmed = false;
  for (const auto& [key, n] : std::map(waitShown)) showWaiting(key);
}

void Conn::showOwn(const Echo& e) {
  Conn& c = *this;
  if (e.how == Echo::How::None) return;
  Window* w = c.findWin(lower(e.target));
  switch (e.how) {
    case Echo::How::Msg:
      if (w) return c.addLine(w, LineKind::Msg, c.Nick, c.myMode(*w), e.text, true);
      return c.aline(LineKind::Info, "-> *" + e.target + "* " + e.text);
    case Echo::How::Notice:
      if (w) return c.addLine(w, LineKind::Notice, c.Nick, "", e.text, true);
      return c.aline(LineKind::Notice, "-> -" + e.target + "- " + e.text);
    case Echo::How::Action:
      if (w) return c.addLine(w, LineKind::Action, c.Nick, c.myMode(*w), e.text, true);
      return c.aline(LineKind::Info, "-> *" + e.target + "* * " + c.Nick + " " + e.text);
    case Echo::How::None:
      return;
  }
}

void Conn::drainSends() {
  if (!nc) return;
  const auto now = SendQueue::Clock::now();
  std::set<std::string> changed;
  while (auto o = sendQ.take(now)) {
    if (!nc->write(withLabel(*this, *o))) return dropSends();
    if (!o->win.empty()) changed.insert(o->win);
    // With echo-message the server's echo shows the line, with its time and final text.
    if (!hasCap("echo-message")) showOwn(o->echo);
    if (!nc) return;  // showing a line never ends the link, but stay safe if it did
  }
  for (const auto& key : changed) showWaiting(key);
  const auto at = sendQ.nextAt(now);
  if (!at || sendArmed) return;
  sendArmed = true;
  sendTimer.expires_at(*at);
  sendTimer.async_wait([weak = weak_from_this()](error_code ec) {
    auto c = weak.lock();
    if (ec || !c) return;
    c->sendArmed = false;
    c->drainSends();
  });
}

}  // namespace vesk::irc
