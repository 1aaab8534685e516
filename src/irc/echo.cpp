#include "irc/echo.h"

#include <charconv>

#include <fmt/format.h>

#include "base/case_map.h"
#include "irc/conn.h"
#include "irc/ctcp.h"
#include "irc/handlers.h"
#include "irc/masked_echo.h"
#include "irc/tags.h"

namespace vesk::irc {

namespace {

// Answers a server never sends are forgotten, oldest first, past this many.
constexpr size_t kMaxLabels = 256;

bool isMessage(const std::string& line) { return line.starts_with("PRIVMSG ") || line.starts_with("NOTICE "); }

std::optional<uint64_t> labelNumber(const std::string& text) {
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

bool isRefusal(const Msg& m) {
  if (m.Cmd == "FAIL") return true;
  return m.Cmd.size() == 3 && (m.Cmd[0] == '4' || m.Cmd[0] == '5');
}

// The server's reason: a numeric's last parameter; a FAIL's description with its code.
std::string reason(const Msg& m) {
  if (m.Cmd == "FAIL") return fmt::format("{} ({})", m.Last(), m.Arg(1));
  return m.Last();
}

void showRefused(Conn& c, const Outgoing& o, const Msg& m) {
  Window* w = c.findWin(lower(o.echo.target));
  if (!w) w = c.findWin(o.win);
  if (!w) w = c.findWin(c.active);
  c.addLine(w, LineKind::Error, "", "",
            fmt::format("Not sent to {}: {} \u2014 {}", o.echo.target, o.echo.text, reason(m)));
}

}  // namespace

std::string withLabel(Conn& c, const Outgoing& o) {
  if (!isMessage(o.line) || !c.hasCap("echo-message") || !c.hasCap("labeled-response")) return o.line;
  const uint64_t label = ++c.lastLabel;
  c.labeled.emplace(label, o);
  while (c.labeled.size() > kMaxLabels) c.labeled.erase(c.labeled.begin());
  return fmt::format("@label={} {}", label, o.line);
}

namespace {

// The answer of a labeled line (or a line of its batch) is here: shows it, or lets the line's
// handler know which send it answers.
bool answer(Conn& c, const Msg& m, Outgoing o) {
  // Accepted without an echo: it went out all the same.
  if (m.Cmd == "ACK") {
    c.showOwn(o.echo);
    return true;
  }
  // A line we never show is refused like any other command.
  if (isRefusal(m) && o.echo.how != Echo::How::None) {
    showRefused(c, o, m);
    return true;
  }
  c.msgLabel = std::move(o);
  return false;
}

}  // namespace

bool answerToLabel(Conn& c, const Msg& m) {
  if (!c.hasCap("labeled-response")) return false;
  // BATCH -ref: the end of an answer of several lines.
  if (m.Cmd == "BATCH" && m.Arg(0).starts_with('-')) {
    c.labeledBatches.erase(m.Arg(0).substr(1));
    return false;
  }
  if (auto ref = tagValue(m, "batch")) {
    auto b = c.labeledBatches.find(*ref);
    if (b != c.labeledBatches.end()) return answer(c, m, b->second);
  }
  if (c.labeled.empty()) return false;
  const auto text = tagValue(m, "label");
  if (!text) return false;
  const auto n = labelNumber(*text);
  if (!n) return false;
  auto it = c.labeled.find(*n);
  if (it == c.labeled.end()) return false;
  Outgoing o = std::move(it->second);
  c.labeled.erase(it);
  // BATCH +ref labeled-response: the answer comes as the lines of that batch.
  if (m.Cmd == "BATCH" && m.Arg(0).starts_with('+') && m.Arg(0).size() > 1) {
    if (c.labeledBatches.size() < kMaxLabels) c.labeledBatches.emplace(m.Arg(0).substr(1), std::move(o));
    return true;
  }
  return answer(c, m, std::move(o));
}

void addLabelHandlers(HandlerTable& t) {
  // :srv ACK   (a labeled line that needed no answer; ours are taken before dispatch)
  t.add("ACK", [](Conn&, const Msg&) {});
  // :srv BATCH +ref type [params...] | BATCH -ref   (the lines between are handled as they come)
  t.add("BATCH", [](Conn&, const Msg&) {}, 1);
}

void showEcho(Conn& c, const Msg& m, bool notice) {
  if (c.msgLabel && c.msgLabel->echo.how == Echo::How::None) return;  // sent, never shown
  Echo e;
  e.target = m.Arg(0);
  e.text = m.Last();
  e.how = notice ? Echo::How::Notice : Echo::How::Msg;
  if (auto q = parseCtcp(e.text)) {
    // Our CTCP queries and replies were shown as they were sent; DCC offers are no messages.
    if (notice || q->command != "ACTION") return;
    e.how = Echo::How::Action;
    e.text = q->args;
  }
  // The server echoes what it got: a password sent to a service (NickServ, ChanServ, ...) must
  // stay masked as it was when typed.
  if (plainLower(e.target).ends_with("serv")) e.text = maskedEcho(e.text);
  c.showOwn(e);
}

}  // namespace vesk::irc
