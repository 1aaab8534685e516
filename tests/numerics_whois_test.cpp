// WHOIS and WHOWAS replies: each becomes one "whois" line in the active window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "support/env_var.h"
#include "support/conn_harness.h"

namespace vesk::test {
namespace {


// Each WHOIS or WHOWAS reply adds exactly one "whois" line to the active channel and nothing to
// status.
TEST(Whois, EveryReplyShowsItsFormatInTheActiveWindow) {
  // Sign-on times are shown in local time.
  test::setEnv("TZ", "UTC");
  // tzset makes the C time functions read the TZ value just set. Without it, an earlier zone could
  // stay in effect and the expected dates would shift.
  tzset();
  struct Case {
    std::string line, text;
  };
  // The 317 idle seconds are split into units, leaving out units above the largest nonzero one.
  // 3725 becomes 1h 2m 5s (3600 + 120 + 5), 90061 becomes 1d 1h 1m 1s, and 59 becomes 59s. A count
  // that is not wholly numeric ("soon", "12x") reads as 0s. A sign-on value that is not a number
  // is shown as given.
  const Case cases[] = {
      {":s 301 me bob :gone fishing", "bob is away: gone fishing"},
      {":s 311 me bob ~b host.example * :Bob Real", "bob is ~b@host.example * Bob Real"},
      {":s 312 me bob irc.example :Example server", "bob using irc.example Example server"},
      {":s 314 me bob ~b old.host * :Bob Was", "bob was ~b@old.host * Bob Was"},
      {":s 317 me bob 3725 1700000000 :seconds idle, signon time",
       "bob has been idle 1h 2m 5s, signed on Tue Nov 14 22:13:20 2023"},
      {":s 317 me bob 90061 :seconds idle", "bob has been idle 1d 1h 1m 1s"},
      {":s 317 me bob 59 :seconds idle", "bob has been idle 59s"},
      {":s 317 me bob soon :seconds idle", "bob has been idle 0s"},
      {":s 317 me bob 12x 1700000000 :seconds idle, signon time",
       "bob has been idle 0s, signed on Tue Nov 14 22:13:20 2023"},
      {":s 317 me bob 5 later :seconds idle, signon time", "bob has been idle 5s, signed on later"},
      {":s 319 me bob :@#a +#b #c", "bob on @#a +#b #c"},
      {":s 330 me bob acct :is logged in as", "bob is logged in as acct"},
      // The rest of the set show their parameters from p1 on.
      {":s 276 me bob :has client certificate fingerprint ab12", "bob has client certificate fingerprint ab12"},
      {":s 307 me bob :is a registered nick", "bob is a registered nick"},
      {":s 310 me bob :is available for help", "bob is available for help"},
      {":s 313 me bob :is an IRC operator", "bob is an IRC operator"},
      {":s 318 me bob :End of /WHOIS list.", "bob End of /WHOIS list."},
      {":s 320 me bob :is a bot", "bob is a bot"},
      {":s 335 me bob :is a Bot on Example", "bob is a Bot on Example"},
      {":s 338 me bob 192.0.2.7 :actually using host", "bob 192.0.2.7 actually using host"},
      {":s 369 me bob :End of WHOWAS", "bob End of WHOWAS"},
      {":s 378 me bob :is connecting from *@h 192.0.2.7", "bob is connecting from *@h 192.0.2.7"},
      {":s 379 me bob :is using modes +iwx", "bob is using modes +iwx"},
      {":s 671 me bob :is using a secure connection", "bob is using a secure connection"},
      // Missing parameters read as empty; the last one is still "last".
      {":s 330 me", " is logged in as "},
      {":s 311 me bob", "bob is @ * bob"},
      {":s 317 me bob", "bob has been idle 0s"},
      {":s 318", ""},
  };
  ConnHarness h;
  h.registerAs("me");
  h.onNet([](irc::Conn& c) {
    c.getWin("#a", WinType::Channel, false).Joined = true;
    c.active = "#a";
    return 0;
  });
  // Registration already put lines in status. The count taken here must still hold after every
  // case.
  const size_t statusBefore = h.kindTexts("*").size();
  for (const auto& c : cases) {
    h.feed({c.line});
    auto lines = h.kindTexts("#a");
    ASSERT_FALSE(lines.empty()) << c.line;
    EXPECT_EQ(lines.back(), (KindText{"whois", c.text})) << c.line;
  }
  // The count equals the number of cases, proving that each reply added exactly one line to the
  // freshly created window.
  EXPECT_EQ(h.kindTexts("#a").size(), std::size(cases));
  EXPECT_EQ(h.kindTexts("*").size(), statusBefore);
}

// With no channel made active, the reply lands in status.
TEST(Whois, WithoutActiveChannelTheStatusWindowShowsIt) {
  ConnHarness h;
  h.registerAs("me");
  h.feed({":s 301 me bob :brb"});
  EXPECT_EQ(h.kindTexts("*").back(), (KindText{"whois", "bob is away: brb"}));
}

}  // namespace
}  // namespace vesk::test
