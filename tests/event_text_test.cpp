// The events written straight as text are byte for byte what the serializer makes of their
// JSON builders: the page cannot tell the two apart.
#include <gtest/gtest.h>

#include <limits>

#include "events/event_text.h"
#include "events/hub.h"

namespace vesk::test {
namespace {

// ID and Time are fixed, so only kind, nick, mode, text and the two flags vary between cases; the
// arguments follow the order of Line's fields.
Line line(LineKind kind, std::string nick, std::string mode, std::string text, bool self = false,
               bool hl = false) {
  return Line{12345, 1704067199000, kind, std::move(nick), std::move(mode), std::move(text), self, hl};
}

// Cases cover quotes and backslashes, control bytes including tab and newline, multibyte UTF-8,
// cut and invalid UTF-8, empty text, DEL and HTML-like text, and a window key with a quote.
TEST(EventText, LineTextIsTheSerializersText) {
  std::vector<Line> cases = {
      line(LineKind::Msg, "alice", "@", "hello there"),
      line(LineKind::Info, "", "", "Now talking in #chan"),
      line(LineKind::Action, "me", "", "waves", /*self=*/true),
      line(LineKind::Notice, "NickServ", "", "you, me", false, /*hl=*/true),
      line(LineKind::Msg, "q\"uote", "~", "back\\slash \"quoted\" ctl\x01\x02\x03" "04red\x0f\x1f\t\n\r\b\f end"),
      line(LineKind::Msg, "\xc3\x89milie", "", "\xe2\x82\xac \xf0\x9f\x98\x80 caf\xc3\xa9", true, true),
      line(LineKind::Msg, "bad\xff", "", "cut \xe2\x82 and \xc3"),  // not UTF-8: replaced alike
      line(LineKind::Error, "", "", ""),
      line(LineKind::Msg, "del\x7f", "", "</script><img src=x onerror=alert(1)>"),
  };
  // The largest int64 ID and a negative Time check number formatting at the edges of the range.
  Line extremes = line(LineKind::Info, "", "", "x");
  extremes.ID = std::numeric_limits<int64_t>::max();
  extremes.Time = -1;
  cases.push_back(extremes);
  for (const auto& l : cases)
    EXPECT_EQ(events::lineText("c1", "#c\"h", l), events::Hub::serialize(events::line("c1", "#c\"h", l)).value())
        << l.Text;
}

// Cases put control bytes and invalid UTF-8 into the network and new-nick fields, a backslash into
// the kicked nick, and leave every string empty in the last.
TEST(EventText, ScriptEventTextIsTheSerializersText) {
  const std::vector<events::ScriptEvent> cases = {
      {"c1", events::ScriptEv::Text, "alice", "a", "host.example", "#chan", "hi \"there\"\n", false, "me", "Net", {}, {}},
      {"c1", events::ScriptEv::Nick, "old", "u", "h", "", "", true, "me", "N\xff" "et", "new\x01", {}},
      {"c2", events::ScriptEv::Kick, "op", "u", "h", "#c", "bye", false, "me", "", {}, "victim\\"},
      {"c2", events::ScriptEv::Connect, "", "", "", "", "", true, "", "", "", ""},
  };
  for (const auto& e : cases)
    EXPECT_EQ(events::scriptEventText(e), events::Hub::serialize(events::scriptEvent(e)).value()) << e.nick;
}

}  // namespace
}  // namespace vesk::test
