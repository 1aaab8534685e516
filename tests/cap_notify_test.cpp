// cap-notify: capabilities offered or withdrawn while connected.
#include <gtest/gtest.h>

#include <optional>

#include "support/command_session.h"

namespace vesk::test {
namespace {

int64_t lastTime(CommandSession& s) {
  return s.onNet([](irc::Conn& c) { return c.findWin("#c")->lines.back().Time; });
}

TEST(CapNotify, NewCapabilitiesWeUseAreRequestedAndWithdrawnOnesStop) {
  CommandSession s(nullptr, harnessTimings(), "cap-notify multi-prefix");
  s.joinChannel();
  s.h.server.clearReceived();
  // Only what we use and do not hold yet; never SASL after registration; each name once.
  s.step({":irc.test CAP me NEW :foo sasl=PLAIN server-time multi-prefix invite-notify server-time"});
  EXPECT_TRUE(s.h.sentLine("CAP REQ :server-time invite-notify"));
  s.step({":irc.test CAP me ACK :server-time invite-notify"});
  EXPECT_FALSE(s.h.sent([](const std::string& l) { return l == "CAP END"; }, std::chrono::milliseconds(0)))
      << "registration is over: no CAP END";
  s.step({"@time=2011-10-19T16:40:51.620Z :bob!b@host PRIVMSG #c :now it counts"});
  EXPECT_EQ(lastTime(s), 1319042451620);

  s.step({":irc.test CAP me DEL :server-time"});
  const int64_t before = nowMillis();
  s.step({"@time=2011-10-19T16:40:51.620Z :bob!b@host PRIVMSG #c :no more"});
  EXPECT_GE(lastTime(s), before);
}

// The page's connection record says whether older lines can be asked for: it follows a
// capability acknowledged or withdrawn while connected.
TEST(CapNotify, TheConnectionRecordFollowsCapabilitiesAddedAndWithdrawn) {
  CommandSession s(nullptr, harnessTimings(), "cap-notify batch server-time message-tags");
  auto historyFlag = [](const std::vector<nlohmann::json>& events) {
    std::optional<bool> flag;
    for (const auto& e : events)
      if (e.value("t", "") == "conn") flag = e["conn"].value("chathistory", false);
    return flag;
  };
  s.step({":irc.test CAP me NEW :draft/chathistory"});
  EXPECT_TRUE(s.h.sentLine("CAP REQ :draft/chathistory"));
  EXPECT_EQ(historyFlag(s.step({":irc.test CAP me ACK :draft/chathistory"})), std::optional<bool>(true));
  EXPECT_EQ(historyFlag(s.step({":irc.test CAP me DEL :draft/chathistory"})), std::optional<bool>(false));
}

TEST(CapNotify, NothingWantedAsksNothing) {
  CommandSession s(nullptr, harnessTimings(), "cap-notify server-time");
  s.h.server.clearReceived();
  s.step({":irc.test CAP me NEW :foo draft/bar server-time", ":irc.test CAP me DEL :unknown"});
  for (const auto& l : s.h.server.received()) EXPECT_NE(l.rfind("CAP ", 0), 0u) << l;
}

}  // namespace
}  // namespace vesk::test
