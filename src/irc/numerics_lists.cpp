// The server's channel list (LIST) and requested ban lists (MODE #chan +b).
#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "irc/conn.h"
#include "irc/handlers.h"
#include "base/text.h"
#include "base/case_map.h"

namespace vesk::irc {

namespace {

// Large networks list tens of thousands of channels; beyond this the page gains nothing. The byte
// budget keeps a server sending huge names or topics from filling memory before that.
constexpr size_t kMaxListItems = 50000;
constexpr size_t kMaxListBytes = 16u << 20;
// Ban lists are long on busy channels but never this long.
constexpr size_t kMaxBanItems = 10000;

// :srv 321 me Channel :Users  Name
void onListStart(Conn& c, const Msg&) {
  c.listBuf.clear();
  c.listBytes = 0;
}

// :srv 322 me #chan 12 :topic
void onListEntry(Conn& c, const Msg& m) {
  const size_t bytes = m.Arg(1).size() + m.Last().size();
  if (c.listBuf.size() >= kMaxListItems || c.listBytes + bytes > kMaxListBytes) return;
  c.listBytes += bytes;
  c.listBuf.push_back({m.Arg(1), decimalOrZero(m.Arg(2)), m.Last()});
}

// :srv 323 me :End of /LIST
void onListEnd(Conn& c, const Msg&) {
  std::vector<events::ChanItem> items = std::move(c.listBuf);
  c.listBuf.clear();
  c.listBytes = 0;
  c.emit(events::chanList(c.ID, items));
  c.aline(LineKind::Info, fmt::format("Channel list received: {} channels", items.size()));
}

// :srv 367 me #chan mask setter 1700000000
// Collected when the ban list was asked for, otherwise shown.
void onBanEntry(Conn& c, const Msg& m) {
  auto it = c.banReq.find(lower(m.Arg(1)));
  if (it == c.banReq.end()) {
    c.aline(LineKind::Info, fmt::format("{} ban: {} (set by {})", m.Arg(1), m.Arg(2), m.Arg(3)));
    return;
  }
  if (it->second.size() < kMaxBanItems) it->second.push_back({m.Arg(2), m.Arg(3), m.Arg(4)});
}

// :srv 368 me #chan :End of channel ban list
void onBanEnd(Conn& c, const Msg& m) {
  auto it = c.banReq.find(lower(m.Arg(1)));
  if (it == c.banReq.end()) {
    c.aline(LineKind::Info, joinFrom(m, 1));
    return;
  }
  const auto items = std::move(it->second);
  c.banReq.erase(it);
  c.emit(events::banList(c.ID, m.Arg(1), items));
}

}  // namespace

void addListHandlers(HandlerTable& t) {
  t.add("321", onListStart);
  t.add("322", onListEntry, 1);
  t.add("323", onListEnd);
  t.add("367", onBanEntry, 1);
  t.add("368", onBanEnd, 1);
}

}  // namespace vesk::irc
