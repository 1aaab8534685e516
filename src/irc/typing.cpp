// Typing notices: the "+typing" client tag on TAGMSG, both ways.
#include <algorithm>
#include <chrono>

#include "config/store.h"
#include "irc/conn.h"
#include "irc/handlers.h"
#include "irc/tags.h"
#include "irc/ignore.h"
#include "base/case_map.h"

namespace vesk::irc {

namespace {

using namespace std::chrono_literals;

// Another "active" to the same window within this time is not sent.
constexpr auto kTypingThrottle = 2500ms;

bool isTypingState(const std::string& s) { return s == "active" || s == "paused" || s == "done"; }

// @+typing=active :nick!user@host TAGMSG #chan   (or the older "+draft/typing" tag)
void onTagMsg(Conn& c, const Msg& m) {
  auto state = tagValue(m, "+typing");
  if (!state || state->empty()) state = tagValue(m, "+draft/typing");
  if (state && !state->empty()) c.typingFrom(m, *state);
}

}  // namespace

bool Conn::typingAllowed() const {
  if (!registered) return false;
  auto tags = capsAcked.find("message-tags");
  if (tags == capsAcked.end() || !tags->second) return false;
  auto has = [&](const char* entry) { return std::find(tagDeny.begin(), tagDeny.end(), entry) != tagDeny.end(); };
  if (has("typing") || has("draft/typing")) return false;
  return !has("*") || has("-typing") || has("-draft/typing");
}

// The state goes into the tag as it is: only the three known words may, so no request can add
// tags or commands to the line.
void Conn::sendTyping(const std::string& target, const std::string& state) {
  if (!isTypingState(state) || !typingAllowed() || !settings()->SendTyping) return;
  const Window* w = findWin(lower(target));
  if (!w || !(w->Type == WinType::Query || (w->Type == WinType::Channel && w->Joined))) return;
  const std::string key = lower(w->Name);
  auto sent = typingSent.find(key);
  if (state == "active") {
    const auto now = std::chrono::steady_clock::now();
    if (sent != typingSent.end() && now - sent->second < kTypingThrottle) return;
    typingSent[key] = now;
  } else {
    if (sent == typingSent.end()) return;
    if (state == "done") typingSent.erase(sent);
  }
  send("@+typing=" + state + " TAGMSG " + w->Name);
}

namespace {
// Beyond this many typists at once a "done" may be skipped; the page's own timer ends those.
constexpr size_t kMaxTypingShown = 1000;
}  // namespace

void Conn::typingFrom(const Msg& m, const std::string& state) {
  // Every message ends its sender's typing; with nobody shown typing there is nothing to end.
  if (state == "done" && typingShown.empty()) return;
  if (m.Nick.empty() || isMe(m.Nick) || ignored(*this, m)) return;
  if (!isTypingState(state)) return;
  const std::string& target = m.Arg(0);
  const std::string key = lower(isMe(target) ? m.Nick : target);
  if (!findWin(key)) return;
  const std::string who = key + ' ' + lower(m.Nick);
  if (state == "done") {
    if (!typingShown.erase(who)) return;  // never shown typing: nothing to end
  } else if (typingShown.size() < kMaxTypingShown) {
    typingShown.insert(who);
  }
  emit(events::typing(ID, key, m.Nick, state));
}

void addTypingHandlers(HandlerTable& t) { t.add("TAGMSG", onTagMsg, 1); }

}  // namespace vesk::irc
