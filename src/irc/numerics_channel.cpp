// Channel information replies: modes, URL, creation time, topic, invites and NAMES.
#include "irc/conn.h"
#include "irc/handlers.h"
#include "base/case_map.h"
#include "base/text.h"

namespace vesk::irc {

namespace {

// :srv 324 me #chan +ntk key
// Only the first report after our JOIN is shown; later refreshes update the window silently.
void onChannelModes(Conn& c, const Msg& m) {
  Window* w = c.findWin(lower(m.Arg(1)));
  if (!w) {
    c.aline(LineKind::Mode, m.Arg(1) + " modes: " + joinFrom(m, 2));
    return;
  }
  w->Modes = joinFrom(m, 2);
  c.emitWin(*w, false);
  if (w->modesKnown) return;
  w->modesKnown = true;
  c.addLine(w, LineKind::Mode, "", "", "Channel modes: " + w->Modes);
}

// :srv 328 me #chan :https://example.org
void onChannelUrl(Conn& c, const Msg& m) {
  if (Window* w = c.findWin(lower(m.Arg(1)))) c.addLine(w, LineKind::Info, "", "", "Channel URL: " + m.Last());
}

// :srv 329 me #chan 1700000000
void onChannelCreated(Conn& c, const Msg& m) {
  Window* w = c.findWin(lower(m.Arg(1)));
  if (!w || w->createdShown) return;
  w->createdShown = true;
  c.addLine(w, LineKind::Info, "", "", "Channel created on " + unixDate(m.Arg(2)));
}

// :srv 332 me #chan :topic text
void onTopic(Conn& c, const Msg& m) {
  Window* w = c.findWin(lower(m.Arg(1)));
  if (!w) {
    c.aline(LineKind::Topic, m.Arg(1) + " topic: " + m.Last());
    return;
  }
  w->Topic = boundedText(m.Last());
  c.emitWin(*w, false);
  c.addLine(w, LineKind::Topic, "", "", "Topic is '" + m.Last() + "\x0f'");
}

// :srv 333 me #chan nick!user@host 1700000000   (or a bare nick or server name)
void onTopicWhoTime(Conn& c, const Msg& m) {
  Window* w = c.findWin(lower(m.Arg(1)));
  if (!w) return;
  std::string setter = m.Arg(2);
  if (size_t bang = setter.find('!'); bang != std::string::npos && bang > 0) setter.resize(bang);
  c.addLine(w, LineKind::Topic, "", "", "Set by " + setter + " on " + unixDate(m.Arg(3)));
}

// :srv 341 me nick #chan
void onInviting(Conn& c, const Msg& m) { c.aline(LineKind::Info, "Invited " + m.Arg(1) + " to " + m.Arg(2)); }

// One NAMES entry: prefixes (several with multi-prefix), then nick or nick!user@host.
void addNamesEntry(Conn& c, Window& w, const std::string& entry) {
  size_t start = 0;
  while (start < entry.size() && c.prefixChars.find(entry[start]) != std::string::npos) ++start;
  if (start == entry.size()) return;  // prefixes without a nick
  const std::string_view rest = std::string_view(entry).substr(start);
  // A "!" in first place is part of the nick.
  size_t bang = rest.find('!');
  if (bang == 0) bang = std::string_view::npos;
  const std::string_view nick = rest.substr(0, bang);
  const std::string_view host = bang == std::string_view::npos ? std::string_view() : rest.substr(bang + 1);
  if (nick.size() > kMaxNickBytes || host.size() > kMaxNickBytes) return;  // no real member
  User u;
  u.Nick = nick;
  u.Host = host;
  for (size_t i = 0; i < start; ++i) c.setPrefix(u, entry[i], true);
  w.users[lower(u.Nick)] = std::move(u);
}

// :srv 353 me = #chan :@+alice!a@host bob
// The first 353 of a listing starts a fresh member list; 366 announces it.
void onNames(Conn& c, const Msg& m) {
  Window* w = c.findWin(lower(m.Arg(2)));
  if (!w || w->Type != WinType::Channel || !w->Joined) {
    c.aline(LineKind::Info, "Users on " + m.Arg(2) + ": " + m.Last());
    return;
  }
  if (!w->names) {
    w->names = true;
    w->users.clear();
  }
  const std::string& list = m.Last();
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find(' ', pos);
    if (end == std::string::npos) end = list.size();
    if (end > pos) addNamesEntry(c, *w, list.substr(pos, end - pos));
    pos = end + 1;
  }
}

// :srv 366 me #chan :End of /NAMES list.
void onEndOfNames(Conn& c, const Msg& m) {
  Window* w = c.findWin(lower(m.Arg(1)));
  if (!w || !w->names) return;
  w->names = false;
  c.emitUsers(*w);
}

}  // namespace

void addChannelInfoHandlers(HandlerTable& t) {
  t.add("324", onChannelModes, 1);
  t.add("328", onChannelUrl, 1);
  t.add("329", onChannelCreated, 1);
  t.add("332", onTopic, 1);
  t.add("333", onTopicWhoTime, 1);
  t.add("341", onInviting, 1);
  t.add("353", onNames, 1);
  t.add("366", onEndOfNames, 1);
}

}  // namespace vesk::irc
