// Incoming DCC requests over a real IRC connection: offers and their lines, passive replies
// matched by token, the resume notice, unknown requests, and automatic acceptance for friends.
#include <gtest/gtest.h>

#include "dcc/negotiate.h"
#include "dcc/peer_rules.h"
#include "dcc/transfer.h"
#include "support/dcc_session.h"
#include "commands/input.h"

namespace vesk::test {
namespace {

// Each case runs in a fresh session, so any record is d1. want lists only the fields to check, and
// line is the last text in "*". The cases cover: a quoted name keeps its space; address and port 0
// with a trailing token mark the offer passive; a missing or too-large size gives -1 and "unknown
// size"; path parts are stripped and the name is marked danger; 5368709120 bytes, which is 5 x
// 1024^3, shows as 5.00 GB.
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
      {"DCC SEND huge.bin 3232235530 5000 9999999999999999999", {{"size", -1}},
       "DCC: bob wants to send you huge.bin (unknown size). Accept it in the box at the bottom right, or in Tools "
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
    // An empty line stands for a request that is dropped silently, with no record made.
    if (tc.line.empty()) {
      EXPECT_TRUE(s.reg().dccList().empty());
    } else {
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.back(), tc.line);
    }
    // null means no record, even where a line was shown, as for RESUME and XMIT.
    if (tc.want.is_null()) {
      EXPECT_TRUE(s.reg().dccList().empty());
      continue;
    }
    auto rec = s.record("d1");
    EXPECT_EQ(rec["state"], "offer");
    EXPECT_EQ(rec["nick"], "bob");
    // Only the listed fields are compared; the unknown-size case, for example, checks just size.
    for (const auto& [k, v] : tc.want.items()) EXPECT_EQ(rec[k], v) << k;
  }
  // Nothing is ever sent back for a resume request.
  DccSession s;
  s.ctcpFrom("bob", "DCC RESUME file.zip 5000 1024");
  // An answer would leave as a PRIVMSG to bob, so no received line may contain "PRIVMSG bob".
  for (const auto& l : s.h.server.received()) EXPECT_EQ(l.find("PRIVMSG bob"), std::string::npos) << l;
}

// A passive send offers "DCC SEND file.zip 0 0 10 <token>", which is seven words. A reply from
// another nick, or with another token, becomes a new incoming get offer (d2 from carol, d3 from
// bob), while d1 keeps waiting. The nick match ignores case, so "Bob" with the right token is
// dialled.
TEST(DccNegotiate, PassiveReplyDialsOnlyForTheRightNickAndToken) {
  DccSession s([](config::Settings& st) { st.DccPassive = true; });
  const auto src = s.h.dir.path() / "file.zip";
  {
    // Ten bytes, so the size word in the offer is 10.
    std::FILE* f = std::fopen(src.string().c_str(), "wb");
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
  // The peer acknowledges all ten bytes with the count as four bytes, most significant first;
  // after that the send record becomes done.
  peer.send(std::string("\0\0\0\x0a", 4));
  ASSERT_TRUE(s.waitState("d1", "done"));
  EXPECT_TRUE(s.h.events->waitForLine("*", "DCC: sent file.zip to bob (10 B)"));
}

// bob is a friend through NotifyList, written "Bob" in other case, so his notes.txt (d2) is
// accepted unasked. We dial, read "abcd" and acknowledge 4 bytes as a four-byte count. His
// setup.exe (d1) and carol's offer (d3) stay offers.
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
  // Only d2 dials the peer, so this single accept belongs to it.
  ASSERT_TRUE(peer.accept());
  peer.send("abcd");
  EXPECT_EQ(peer.read(4), std::string("\0\0\0\x04", 4));
  ASSERT_TRUE(s.waitState("d2", "done"));
  EXPECT_EQ(s.record("d1")["state"], "offer");
  EXPECT_EQ(s.record("d3")["state"], "offer");
}

TEST(DccNegotiate, FriendsOffersThatAreNotAcceptedUnasked) {
  // Each offer is from a friend and harmless by name; what it dials or where it was sent
  // keeps it waiting for the user. The IRC link here runs over loopback, so 127.0.0.1 is a
  // normal peer address and a high port there is accepted (the last case).
  struct Case {
    std::string line;
    bool accepted;
  };
  Peer peer;
  const std::string port = std::to_string(peer.listen());
  // In order: the offer was sent to a channel; the port is 25; the address is 0; the address is
  // another host; and last, a private offer to the loopback address with the listening port.
  const Case cases[] = {
      {":bob!u@peer.test PRIVMSG #chan :\001DCC SEND notes.txt 2130706433 " + port + " 4\001", false},
      {":bob!u@peer.test PRIVMSG me :\001DCC SEND notes.txt 2130706433 25 4\001", false},
      {":bob!u@peer.test PRIVMSG me :\001DCC SEND notes.txt 0 " + port + " 4\001", false},
      {":bob!u@peer.test PRIVMSG me :\001DCC SEND notes.txt 3232235777 " + port + " 4\001", false},
      {":bob!u@peer.test PRIVMSG me :\001DCC SEND notes.txt 2130706433 " + port + " 4\001", true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.line);
    DccSession s([](config::Settings& st) {
      st.DccAutoFriends = true;
      st.NotifyList = {"Bob"};
    });
    s.h.feed({tc.line});
    ASSERT_EQ(s.reg().dccList().size(), 1u);
    if (tc.accepted) {
      // waitState is used because the move to connecting may follow the feed.
      EXPECT_TRUE(s.waitState("d1", "connecting"));
    } else {
      EXPECT_EQ(s.record("d1")["state"], "offer");
    }
  }
}

// A passive reply naming port 25 or address 0 is not dialled. A line names the address and port,
// and d1 stays waiting.
TEST(DccNegotiate, PassiveReplyToAPrivilegedPortOrNoAddressIsNotDialled) {
  const std::pair<std::string, std::string> cases[] = {{"2130706433 25", "127.0.0.1 port 25"},
                                                      {"0 5000", "0.0.0.0 port 5000"}};
  for (const auto& [reply, named] : cases) {
    SCOPED_TRACE(reply);
    DccSession s([](config::Settings& st) { st.DccPassive = true; });
    const auto src = s.h.dir.path() / "file.zip";
    {
      std::FILE* f = std::fopen(src.string().c_str(), "wb");
      std::fputs("0123456789", f);
      std::fclose(f);
    }
    s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc send bob " + src.string()); });
    auto offer = s.sentCtcp("bob", "DCC SEND");
    ASSERT_TRUE(offer);
    const std::string token = words(*offer)[6];
    s.ctcpFrom("bob", "DCC SEND file.zip " + reply + " 10 " + token);
    EXPECT_TRUE(s.h.events->waitForLine("*", "DCC: bob answered with " + named + ", which Vesk does not dial; "
                                             "the offer stays open"));
    EXPECT_EQ(s.record("d1")["state"], "waiting");
  }
}

// bob sends 20 offers, then 60 nicks each send two chats. bob's count is capped at
// kMaxOffersPerSender, and the whole list is capped at kMaxOffers.
TEST(DccNegotiate, OffersAreBoundedPerSenderAndInAll) {
  DccSession s;
  for (int i = 0; i < 20; ++i) s.ctcpFrom("bob", "DCC SEND f" + std::to_string(i) + ".txt 3232235530 5000 1");
  for (int n = 0; n < 60; ++n)
    for (int i = 0; i < 2; ++i) s.ctcpFrom("n" + std::to_string(n), "DCC CHAT chat 3232235530 5000");
  size_t fromBob = 0;
  const auto list = s.reg().dccList();
  for (const auto& d : list) fromBob += d["nick"] == "bob";
  EXPECT_EQ(fromBob, dcc::kMaxOffersPerSender);
  EXPECT_EQ(list.size(), dcc::kMaxOffers);
}

}  // namespace
}  // namespace vesk::test
