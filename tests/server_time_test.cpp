// server-time: a line's time is the server's when it gives one, in the window and in the log.
#include <gtest/gtest.h>

#include "config/atomic_file.h"
#include "irc/chat_log.h"
#include "irc/tags.h"
#include "support/command_session.h"

namespace vesk::test {
namespace {

TEST(ServerTime, ParsesUtcStamps) {
  struct Case {
    const char* text;
    std::optional<int64_t> millis;
  };
  const Case cases[] = {
      {"2011-10-19T16:40:51.620Z", 1319042451620},
      {"2024-01-01T00:00:00Z", 1704067200000},
      {"2024-01-01T00:00:00.5Z", 1704067200500},
      {"2024-01-01T00:00:00.123456Z", 1704067200123},  // finer than milliseconds is cut
      {"1969-12-31T23:59:59.000Z", -1000},
      {"2024-02-29T12:00:00.000Z", 1709208000000},
      {"2023-02-29T12:00:00.000Z", std::nullopt},  // no such day
      {"2024-01-01T24:00:00.000Z", std::nullopt},
      {"2024-01-01T00:00:00.000", std::nullopt},  // not UTC
      {"2024-01-01 00:00:00.000Z", std::nullopt},
      {"2024-01-01T00:00:00.Z", std::nullopt},
      {"2024-01-01T00:00:00,5Z", std::nullopt},
      {"20x4-01-01T00:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(irc::parseServerTime(c.text), c.millis) << c.text;
}

TEST(ServerTime, TagValuesAreUnescaped) {
  const irc::Msg m = irc::parseMsg(R"(@a=x\:y\sz\\w;b;c=end\ :n PRIVMSG #c :hi)");
  EXPECT_EQ(irc::tagValue(m, "a"), "x;y z\\w");
  EXPECT_EQ(irc::tagValue(m, "b"), "");
  EXPECT_EQ(irc::tagValue(m, "c"), "end");
  EXPECT_EQ(irc::tagValue(m, "d"), std::nullopt);
  EXPECT_EQ(irc::tagValue(irc::parseMsg(":n PRIVMSG #c :hi"), "a"), std::nullopt);
}

// The time of a window's last line; the last line of its log must be that line.
int64_t lastTime(CommandSession& s, const std::string& key, const std::string& file) {
  const Line last = s.onNet([&](irc::Conn& c) { return c.findWin(key)->lines.back(); });
  std::string text = config::readWholeFile(s.h.dir.path() / "logs" / "Test" / file).value_or("");
  if (text.ends_with("\r\n")) text.resize(text.size() - 2);
  EXPECT_EQ(text.substr(text.rfind('\n') + 1), irc::plainLine(last)) << "the log holds the line as shown";
  return last.Time;
}

TEST(ServerTime, LinesAndLogsTakeTheServersTime) {
  CommandSession s(nullptr, harnessTimings(), "server-time");
  s.joinChannel();
  s.step({"@time=2011-10-19T16:40:51.620Z :bob!b@host PRIVMSG #c :from the past"});
  EXPECT_EQ(lastTime(s, "#c", "#c.log"), 1319042451620);
  // Any line a server command adds, not only messages.
  s.step({"@time=2011-10-19T16:41:00.000Z :carol!c@host PART #c"});
  EXPECT_EQ(lastTime(s, "#c", "#c.log"), 1319042460000);
  // A bad stamp, or none, is the time of arrival; the time never leaks to the next line.
  for (const char* line : {"@time=yesterday :bob!b@host PRIVMSG #c :bad", ":bob!b@host PRIVMSG #c :none"}) {
    const int64_t before = nowMillis();
    s.step({line});
    const int64_t t = lastTime(s, "#c", "#c.log");
    EXPECT_GE(t, before) << line;
    EXPECT_LE(t, nowMillis()) << line;
  }
}

TEST(ServerTime, IgnoredWithoutTheCapability) {
  CommandSession s;
  s.joinChannel();
  const int64_t before = nowMillis();
  s.step({"@time=2011-10-19T16:40:51.620Z :bob!b@host PRIVMSG #c :hi"});
  EXPECT_GE(lastTime(s, "#c", "#c.log"), before);
}

}  // namespace
}  // namespace vesk::test
