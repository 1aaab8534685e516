// The outgoing pace against a real InspIRCd with the client limits of Debian's packaged
// configuration: a long message, cut into pieces, and a paste reach the channel whole and in order,
// and the link stays up.
#include <gtest/gtest.h>

#include "integration/support/inspircd.h"
#include "integration/support/line_client.h"
#include "integration/support/vesk_process.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::string longMessage(size_t chars) {
  std::string s;
  for (int i = 0; s.size() < chars; ++i) s += "word" + std::to_string(i) + " ";
  s.resize(chars);
  return s;
}

std::string squeezed(std::string t) {
  std::erase(t, ' ');
  return t;
}

TEST(SendPaceInspIRCd, LongMessageAndPasteArriveWholeUnderTheDefaultLimits) {
  TempDir dir;
  auto server = InspIRCd::start(InspIRCd::Limits::Default);
  VeskProcess vesk(dir.path() / "data");
  auto bob = LineClient::connect(server->plainPort());
  ASSERT_TRUE(bob->registerAs("bob")) << clientTranscript(*bob);
  bob->send("JOIN #t");
  ASSERT_TRUE(bob->waitFor(isCmd("366"), kWait)) << clientTranscript(*bob);

  const std::string cid = vesk.connect({{"host", "127.0.0.1"}, {"port", server->plainPort()}, {"tls", false},
                                        {"nick", "vtest"}, {"username", "vesk"}, {"autoJoin", "#t"}});
  ASSERT_TRUE(bob->waitFor([](const std::string& l) { return LineClient::command(l) == "JOIN"; }, kWait))
      << clientTranscript(*bob);
  ASSERT_TRUE(vesk.waitFor({{"t", "win"}, {"cid", cid}, {"win", {{"key", "#t"}, {"joined", true}}}}, 0, kWait))
      << vesk.transcript();

  const std::string msg = longMessage(5000);
  const size_t from = vesk.mark();
  vesk.post("input", {{"cid", cid}, {"key", "#t"}, {"text", msg}});
  // 13 pieces: 5 at once, then one per 2 s.
  std::string got;
  int pieces = 0;
  while (squeezed(got).size() < squeezed(msg).size()) {
    auto l = bob->waitFor([](const std::string& l) { return LineClient::command(l) == "PRIVMSG"; }, 30s);
    ASSERT_TRUE(l) << "after " << pieces << " pieces\n" << clientTranscript(*bob) << vesk.transcript(from);
    got += LineClient::params(*l).back();
    ++pieces;
  }
  EXPECT_EQ(squeezed(got), squeezed(msg));
  EXPECT_GE(pieces, 13);

  // Then a paste: with the message before it, more lines and bytes than the class lets a client
  // send at once (10 lines of penalty, an 8 KiB receive queue).
  std::string paste;
  for (int i = 0; i < 12; ++i) paste += "pasted line " + std::to_string(i) + " " + longMessage(300) + "\n";
  vesk.post("input", {{"cid", cid}, {"key", "#t"}, {"text", paste}});
  for (int i = 0; i < 12; ++i) {
    auto l = bob->waitFor([](const std::string& l) { return LineClient::command(l) == "PRIVMSG"; }, 30s);
    ASSERT_TRUE(l) << "paste line " << i << "\n" << clientTranscript(*bob) << vesk.transcript(from);
    EXPECT_EQ(LineClient::params(*l).back().rfind("pasted line " + std::to_string(i) + " ", 0), 0u) << *l;
  }

  // Still connected: a line from bob reaches the window, and no error or disconnection came.
  bob->send("PRIVMSG #t :still there?");
  EXPECT_TRUE(vesk.waitFor({{"t", "line"}, {"cid", cid}, {"key", "#t"}, {"line", {{"text", "still there?"}}}}, from,
                           kWait))
      << vesk.transcript(from);
  EXPECT_FALSE(vesk.waitFor({{"t", "conn"}, {"conn", {{"id", cid}, {"state", "disconnected"}}}}, from, 0s))
      << vesk.transcript(from);
  EXPECT_EQ(vesk.exit(), 0);
}

}  // namespace
}  // namespace vesk::test
