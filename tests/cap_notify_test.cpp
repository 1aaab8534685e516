// cap-notify: capabilities offered or withdrawn while connected.
#include <gtest/gtest.h>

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

TEST(CapNotify, NothingWantedAsksNothing) {
  CommandSession s(nullptr, harnessTimings(), "cap-notify server-time");
  s.h.server.clearReceived();
  s.step({":irc.test CAP me NEW :foo draft/bar server-time", ":irc.test CAP me DEL :unknown"});
  for (const auto& l : s.h.server.received()) EXPECT_NE(l.rfind("CAP ", 0), 0u) << l;
}

}  // namespace
}  // namespace vesk::test
