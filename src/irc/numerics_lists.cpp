// The server's channel list (LIST) and requested ban lists (MODE #chan +b).
#include <charconv>
#include <string_view>

#include <fmt/format.h>

#include "app/app.h"
#include "irc/conn.h"
#include "irc/handlers.h"
#include "irc/text_format.h"
#include "irc/names.h"

namespace vesk::irc {

namespace {

// Large networks list tens of thousands of channels; beyond this the page gains nothing.
constexpr size_t kMaxListItems = 50000;

// :srv 321 me Channel :Users  Name
void onListStart(Conn& c, const Msg&) { c.listBuf.clear(); }

// :srv 322 me #chan 12 :topic
void onListEntry(Conn& c, const Msg& m) {
  if (c.listBuf.size() >= kMaxListItems) return;
  c.listBuf.push_back({m.Arg(1), decimalOrZero(m.Arg(2)), m.Last()});
}

// :srv 323 me :End of /LIST
void onListEnd(Conn& c, const Msg&) {
  std::vector<ListItem> items = std::move(c.listBuf);
  c.listBuf.clear();
  nlohmann::json list = nlohmann::json::array();
  for (auto& it : items)
    list.push_back({{"name", std::move(it.Name)}, {"users", it.Users}, {"topic", std::move(it.Topic)}});
  c.app.hub.emit({{"t", "chanlist"}, {"cid", c.ID}, {"items", std::move(list)}});
  c.aline("info", fmt::format("Channel list received: {} channels", items.size()));
}

// :srv 367 me #chan mask setter 1700000000
// Collected when the ban list was asked for, otherwise shown.
void onBanEntry(Conn& c, const Msg& m) {
  auto it = c.banReq.find(lower(m.Arg(1)));
  if (it == c.banReq.end()) {
    c.aline("info", fmt::format("{} ban: {} (set by {})", m.Arg(1), m.Arg(2), m.Arg(3)));
    return;
  }
  it->second.push_back({{"mask", m.Arg(2)}, {"by", m.Arg(3)}, {"time", m.Arg(4)}});
}

// :srv 368 me #chan :End of channel ban list
void onBanEnd(Conn& c, const Msg& m) {
  auto it = c.banReq.find(lower(m.Arg(1)));
  if (it == c.banReq.end()) {
    c.aline("info", joinFrom(m, 1));
    return;
  }
  nlohmann::json items = nlohmann::json::array();
  for (auto& b : it->second) items.push_back(std::move(b));
  c.banReq.erase(it);
  c.app.hub.emit({{"t", "banlist"}, {"cid", c.ID}, {"chan", m.Arg(1)}, {"items", std::move(items)}});
}

}  // namespace

void addListHandlers(HandlerTable& t) {
  t["321"] = onListStart;
  t["322"] = onListEntry;
  t["323"] = onListEnd;
  t["367"] = onBanEntry;
  t["368"] = onBanEnd;
}

}  // namespace vesk::irc
