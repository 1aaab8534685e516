// FAIL, WARN and NOTE are shown with their command and code.
#include <gtest/gtest.h>

#include "support/command_session.h"

namespace vesk::test {
namespace {

// Each case gets a fresh session with the standard-replies capability and #c active; brief renders
// a line as window, kind and text.
TEST(StandardReplies, ShownWithTheirCode) {
  struct Case {
    std::string line;
    std::string event;
  };
  const Case cases[] = {
      {":irc.test FAIL JOIN CHANNEL_FULL #c :The channel is full",
       "line #c error: The channel is full (JOIN CHANNEL_FULL)"},
      {":irc.test FAIL * ACCOUNT_REQUIRED :You need an account", "line #c error: You need an account (ACCOUNT_REQUIRED)"},
      {":irc.test WARN REHASH CERTS_EXPIRED :Certificate expired", "line #c info: Warning: Certificate expired (REHASH CERTS_EXPIRED)"},
      {":irc.test NOTE * OPER_MESSAGE :The message", "line #c info: The message (OPER_MESSAGE)"},
      // Too short to be one: shown as it came.
      {":irc.test FAIL JOIN", "line * raw: FAIL JOIN"},
  };
  // A reply naming a command shows it before the code; with "*" only the code is added, and a WARN
  // is prefixed "Warning:".
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    CommandSession s(nullptr, harnessTimings(), "standard-replies");
    s.joinChannel();
    s.h.onNet([](irc::Conn& c) { c.setActive("#c"); });
    // A reply with fewer fields than command, code and text goes raw to the status window "*"
    // rather than to #c.
    EXPECT_EQ(s.brief({tc.line}), std::vector<std::string>{tc.event});
  }
}

TEST(StandardReplies, BeforeRegistrationInStatus) {
  ConnHarness h;
  h.connect();
  // Before any channel is joined, the reply lands in the status window "*".
  h.feed({":irc.test FAIL * ACCOUNT_REQUIRED_TO_CONNECT :An account is required"});
  EXPECT_EQ(h.kindTexts("*").back(),
            (KindText{"error", "An account is required (ACCOUNT_REQUIRED_TO_CONNECT)"}));
}

}  // namespace
}  // namespace vesk::test
