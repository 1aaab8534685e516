// Incoming DCC requests over a real IRC connection: offers and their lines, passive replies
// matched by token, the resume notice, unknown requests, and automatic acceptance for friends.
#include <gtest/gtest.h>

#include "dcc/negotiate.h"
#include "dcc/transfer.h"
#include "support/dcc_session.h"
#include "commands/input.h"

namespace vesk::test {
namespace {

TEST(DccNegotiate, OffersBecomeRecordsWithTheirLine) {
  struct Case {
    std::string body;
    nlohmann::json want;  // fields of the record
    std::string line;
  };
  const Case cases[] = {
      {"DCC SEND \"my file.txt\" 3232235530 5000 1024",
       {{"kind", "get"}, {"file", "my file.txt"}, {"size", 1024}, {"passive", false}, {"incoming", true}},
       "DCC: bob wants to send you my file.txt (1.0 KB). Accept it in the box at the bottom right, or in Tools "
       "\u203a Transfers."},
      {"DCC SEND file.zip 0 0 2048 123456",
       {{"kind", "get"}, {"file", "file.zip"}, {"size", 2048}, {"passive", true}},
       "DCC: bob wants to send you file.zip (2.0 KB). Accept it in the box at the bottom right, or in Tools "
       "\u203a Transfers."},
      {"DCC SEND file.zip 3232235530 5000",
       {{"size", -1}},
       "DCC: bob wants to send you file.zip (unknown size). Accept it in the box at the bottom right, or in Tools "
       "\u203a Transfers."},
      {"DCC SEND ../../evil.bat 3232235530 5000 10",
       {{"file", "evil.bat"}, {"danger", true}},
       "DCC: bob wants to send you evil.bat (10 B). Accept it in the box at the bottom right, or in Tools "
       "\u203a Transfers."},
      {"DCC SEND big.iso 3232235530 5000 5368709120", {{"size", 5368709120LL}},
       "DCC: bob wants to send you big.iso (5.00 GB). Accept it in the box at the bottom right, or in Tools "
       "\u203a Transfers."},
      {"DCC CHAT chat 3232235530 5001",
       {{"kind", "chat"}, {"file", ""}, {"size", -1}, {"passive", false}},
       "DCC: bob wants a direct chat with you. Accept it in the box at the bottom right."},
      {"DCC CHAT chat 0 0 654321", {{"kind", "chat"}, {"passive", true}},
       "DCC: bob wants a direct chat with you. Accept it in the box at the bottom right."},
      {"DCC RESUME file.zip 5000 1024", nullptr,
       "bob asked to resume a DCC transfer - resuming isn't supported, the file will be sent again from the start"},
      {"DCC XMIT file.zip 1 2 3", nullptr, "bob sent an unknown DCC request (XMIT)"},
      {"DCC SEND onlyname 1", nullptr, ""},
      {"DCC CHAT chat 1", nullptr, ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body);
    DccSession s;
    s.ctcpFrom("bob", tc.body);
    auto texts = s.h.texts("*");
    if (tc.line.empty()) {
      EXPECT_TRUE(s.reg().dccList().empty());
    } else {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.back(), tc.line);
    }
    if (tc.want.is_null()) {
      EXPECT_TRUE(s.reg().dccList().empty());
      continue;
    }
    auto rec = s.record("d1");
    EXPECT_EQ(rec["state"], "offer");
    EXPECT_EQ(rec["nick"], "bob");
    for (const auto& [k, v] : tc.want.items()) EXPECT_EQ(rec[k], v) << k;
  }
  // Nothing is ever sent back for a resume request.
  DccSession s;
  s.ctcpFrom("bob", "DCC RESUME file.zip 5000 1024");
  for (const auto& l : s.h.server.received()) EXPECT_EQ(l.find("PRIVMSG bob"), std::string::npos) << l;
}

TEST(DccNegotiate, PassiveReplyDialsOnlyForTheRightNickAndToken) {
  DccSession s([](config::Settings& st) { st.DccPassive = true; });
  const auto src = s.h.dir.path() / "file.zip";
  {
    std::FILE* f = std::fopen(src.c_str(), "wb");
    std::fputs("0123456789", f);
    std::fclose(f);
  }
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc send bob " + src.string()); });
  auto offer = s.sentCtcp("bob", "DCC SEND");
  ASSERT_TRUE(offer);
  const auto w = words(*offer);
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(w[2], "file.zip");
  EXPECT_EQ(w[3], "0");
  EXPECT_EQ(w[4], "0");
  EXPECT_EQ(w[5], "10");
  const std::string token = w[6];

  Peer peer;
  const int port = peer.listen();
  // The same reply from carol, or with another token, is a new offer.
  s.ctcpFrom("carol", "DCC SEND file.zip 2130706433 " + std::to_string(port) + " 10 " + token);
  s.ctcpFrom("bob", "DCC SEND file.zip 2130706433 " + std::to_string(port) + " 10 999999");
  EXPECT_EQ(s.record("d2")["kind"], "get");
  EXPECT_EQ(s.record("d2")["nick"], "carol");
  EXPECT_EQ(s.record("d3")["kind"], "get");
  EXPECT_EQ(s.record("d1")["state"], "waiting");
  // Bob's reply with the token: we dial him and send.
  s.ctcpFrom("Bob", "DCC SEND file.zip 2130706433 " + std::to_string(port) + " 10 " + token);
  ASSERT_TRUE(peer.accept());
  EXPECT_EQ(peer.read(10), "0123456789");
  peer.send(std::string("\0\0\0\x0a", 4));
  ASSERT_TRUE(s.waitState("d1", "done"));
  EXPECT_TRUE(s.h.events->waitForLine("*", "DCC: sent file.zip to bob (10 B)"));
}

TEST(DccNegotiate, FriendsFilesAreAcceptedUnlessDangerous) {
  DccSession s([](config::Settings& st) {
    st.DccAutoFriends = true;
    st.NotifyList = {"Bob"};
  });
  Peer peer;
  const int port = peer.listen();
  s.ctcpFrom("bob", "DCC SEND setup.exe 2130706433 " + std::to_string(port) + " 4");
  s.ctcpFrom("bob", "DCC SEND notes.txt 2130706433 " + std::to_string(port) + " 4");
  s.ctcpFrom("carol", "DCC SEND other.txt 2130706433 " + std::to_string(port) + " 4");
  ASSERT_TRUE(peer.accept());
  peer.send("abcd");
  EXPECT_EQ(peer.read(4), std::string("\0\0\0\x04", 4));
  ASSERT_TRUE(s.waitState("d2", "done"));
  EXPECT_EQ(s.record("d1")["state"], "offer");
  EXPECT_EQ(s.record("d3")["state"], "offer");
}

}  // namespace
}  // namespace vesk::test
