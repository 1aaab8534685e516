// The ignore masks against a message's sender.
#include "irc/ignore.h"

#include <gtest/gtest.h>

#include "support/conn_harness.h"

namespace vesk::test {
namespace {

// Each case replaces the Ignores list and checks irc::ignored on one parsed line. From the cases:
// a bare nick matches any user@host and is compared with IRC case folding, so "nick[a]" catches
// "NICK{A}". Surrounding blanks are trimmed and blank entries are skipped. A mask with "@" is used
// whole. A line with no source is never ignored, not even by "*".
TEST(Ignore, MasksAgainstSender) {
  struct Case {
    std::vector<std::string> ignores;
    std::string line;
    bool ignored;
  };
  const Case cases[] = {
      {{"troll"}, ":troll!t@x PRIVMSG #c :hi", true},  // bare nick: every address
      {{"troll"}, ":troll!other@elsewhere.net PRIVMSG #c :hi", true},
      {{"troll"}, ":TROLL!t@x PRIVMSG #c :hi", true},
      {{"troll"}, ":trollish!t@x PRIVMSG #c :hi", false},
      {{"troll"}, ":bob!troll@troll PRIVMSG #c :hi", false},
      {{"nick[a]"}, ":NICK{A}!u@h PRIVMSG #c :hi", true},  // IRC case folding
      {{"  troll\t"}, ":troll!t@x PRIVMSG #c :hi", true},
      {{"*!*@bad.host"}, ":eve!e@bad.host PRIVMSG #c :hi", true},
      {{"*!*@bad.host"}, ":eve!e@BAD.Host PRIVMSG #c :hi", true},
      {{"*!*@bad.host"}, ":eve!e@good.host PRIVMSG #c :hi", false},
      {{"*!*@*.bad.host"}, ":eve!e@x.bad.host PRIVMSG #c :hi", true},
      {{"bob!*"}, ":bob!b@h PRIVMSG #c :hi", true},
      // An "@" means a full mask: nothing is appended, so this one needs the whole source.
      {{"bob@h"}, ":bob!b@h PRIVMSG #c :hi", false},
      {{"*@h"}, ":bob!b@h PRIVMSG #c :hi", true},
      {{"", "   ", "troll"}, ":troll!t@x PRIVMSG #c :hi", true},
      {{"", "   "}, ":bob!b@h PRIVMSG #c :hi", false},
      {{"*"}, ":bob!b@h PRIVMSG #c :hi", true},
      {{"*"}, "PRIVMSG #c :no source", false},
      {{}, ":bob!b@h PRIVMSG #c :hi", false},
  };
  // One harness serves every case; updateSettings replaces the whole list each time, so no entry
  // from an earlier case lingers.
  ConnHarness h;
  for (const auto& tc : cases) {
    h.store->updateSettings([&](config::Settings& s) { s.Ignores = tc.ignores; });
    const irc::Msg m = irc::parseMsg(tc.line);
    // irc::ignored takes the connection, so it is called inside h.onNet and the value the lambda
    // returns is compared.
    EXPECT_EQ(h.onNet([&](irc::Conn& c) { return irc::ignored(c, m); }), tc.ignored)
        << tc.line << " with " << testing::PrintToString(tc.ignores);
  }
}

}  // namespace
}  // namespace vesk::test
