// File transfers over real loopback sockets: receiving and sending, active and passive, the
// acknowledgement bytes, peers that stop short, stay silent or send too much, and cancelling.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dcc/transfer.h"
#include "support/dcc_session.h"
#include "commands/input.h"

namespace vesk::test {
namespace {

// ack builds the four bytes a DCC receiver sends back, most significant first. ack(5000) is
// "\x00\x00\x13\x88" because 5000 = 0x1388.
std::string ack(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream closes at the end of the statement, so the data is on disk before the
// returned path is used.
std::filesystem::path writeFile(const std::filesystem::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary) << data;
  return p;
}

// The repeating 'a'..'z' fill makes a shifted or dropped block show up as a mismatch; for example,
// byte 27 is 'b' because 27 % 26 = 1.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// bob offers `name` from a port of ours; we accept; the peer is connected when this returns.
void acceptActiveOffer(DccSession& s, Peer& peer, const std::string& name, const std::string& size) {
  const int port = peer.listen();
  s.ctcpFrom("bob", "DCC SEND " + name + " 2130706433 " + std::to_string(port) + (size.empty() ? "" : " " + size));
  // Record ids are handed out as d1, d2, ... in the order offers are made, which the cancel test
  // below relies on.
  s.onNetwork([&] { dcc::dccAccept(s.reg(), "d1"); });
  // An ASSERT failing inside this helper returns only from the helper, so the calling test goes on
  // after it.
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(s.waitState("d1", "active"));
}

TEST(DccReceive, ActiveOfferAcknowledgesEveryBlock) {
  DccSession s;
  Peer peer;
  acceptActiveOffer(s, peer, "data.bin", "5000");
  const std::string data = pattern(5000);
  peer.send(data);
  // Acks may arrive merged or split across reads. The loop reads four bytes at a time until the
  // last four equal ack(5000), and stops with a failure if a read comes back short.
  std::string acks;
  // Acknowledgements may be merged; the last one counts all 5000 bytes.
  while (acks.size() < 4 || acks.substr(acks.size() - 4) != ack(5000)) {
    auto more = peer.read(4);
    ASSERT_EQ(more.size(), 4u) << "no acknowledgement";
    acks += more;
  }
  EXPECT_EQ(acks.substr(acks.size() - 4), std::string("\x00\x00\x13\x88", 4));
  auto done = s.waitState("d1", "done");
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["done"], 5000);
  EXPECT_EQ(slurp(s.downloads() / "data.bin"), data);
  EXPECT_EQ((*done)["path"], (s.downloads() / "data.bin").string());
  // 5000 bytes is 5000/1024 = 4.88 KB, shown with one decimal as "4.9 KB".
  EXPECT_TRUE(s.h.events->waitForLine("*", "DCC: received data.bin from bob (4.9 KB) - saved in " +
                                                s.downloads().string()));
}

// The peer closes after 10 of 20 announced bytes. The record fails with both counts in its text,
// and the partial file stays on disk, unlike after a cancel below.
TEST(DccReceive, PeerStoppingShortFailsAndKeepsThePart) {
  DccSession s;
  Peer peer;
  acceptActiveOffer(s, peer, "short.bin", "20");
  peer.send("0123456789");
  EXPECT_EQ(peer.read(4), ack(10));
  peer.close();
  auto failed = s.waitState("d1", "failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["err"], "Transfer stopped at 10 B of 20 B");
  EXPECT_EQ(slurp(s.downloads() / "short.bin"), "0123456789");
}

// With no size word, the peer closing the connection is the normal end, so the close that fails a
// sized transfer finishes this one as done.
TEST(DccReceive, WithoutASizeEndsWhenThePeerCloses) {
  DccSession s;
  Peer peer;
  acceptActiveOffer(s, peer, "nosize.txt", "");
  peer.send("hello");
  EXPECT_EQ(peer.read(4), ack(5));
  peer.close();
  ASSERT_TRUE(s.waitState("d1", "done"));
  EXPECT_EQ(slurp(s.downloads() / "nosize.txt"), "hello");
}

// Thirty bytes arrive against an announced twenty. Only the first twenty are written, and the
// record still ends done.
TEST(DccReceive, NeverWritesPastTheAnnouncedSize) {
  DccSession s;
  Peer peer;
  acceptActiveOffer(s, peer, "over.bin", "20");
  peer.send(pattern(30));
  ASSERT_TRUE(s.waitState("d1", "done"));
  EXPECT_EQ(slurp(s.downloads() / "over.bin"), pattern(20));
}

// readLimit of 300 ms bounds the wait for more bytes. After "abc" the peer stays connected but
// silent, so the timeout ends the transfer at 3 of 20 bytes.
TEST(DccReceive, SilentPeerTimesOut) {
  auto t = shortDccTimings();
  t.readLimit = 300ms;
  DccSession s(nullptr, t);
  Peer peer;
  acceptActiveOffer(s, peer, "quiet.bin", "20");
  peer.send("abc");
  auto failed = s.waitState("d1", "failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["err"], "Transfer stopped at 3 B of 20 B");
}

// The file already in the folder is left as it was, and the download takes the next numbered name.
TEST(DccReceive, SecondFileOfTheSameNameIsNumbered) {
  DccSession s;
  std::filesystem::create_directories(s.downloads());
  writeFile(s.downloads() / "report.pdf", "mine");
  Peer peer;
  acceptActiveOffer(s, peer, "report.pdf", "3");
  peer.send("new");
  ASSERT_TRUE(s.waitState("d1", "done"));
  EXPECT_EQ(slurp(s.downloads() / "report.pdf"), "mine");
  EXPECT_EQ(slurp(s.downloads() / "report (1).pdf"), "new");
}

// A passive offer has address 0, port 0 and a token. Accepting makes us listen and reply with our
// address, a real port, the same size and the same token, and then the peer dials us.
TEST(DccReceive, PassiveOfferWeListenAndReply) {
  DccSession s;
  s.ctcpFrom("bob", "DCC SEND \"two words.zip\" 0 0 6 123456");
  s.onNetwork([&] { dcc::dccAccept(s.reg(), "d1"); });
  auto reply = s.sentCtcp("bob", "DCC SEND");
  ASSERT_TRUE(reply);
  // DCC SEND "two words.zip" 2130706433 <port> 6 123456
  ASSERT_EQ(reply->rfind("DCC SEND \"two words.zip\" 2130706433 ", 0), 0u) << *reply;
  const auto w = words(*reply);
  // words splits on blanks without honouring quotes, so the quoted name fills indexes 2 and 3, the
  // port is index 5, the size is 6 and the token is 7.
  ASSERT_EQ(w.size(), 8u);  // the quoted name counts as two words here
  EXPECT_EQ(w[6], "6");
  EXPECT_EQ(w[7], "123456");
  ASSERT_TRUE(s.waitState("d1", "waiting"));
  Peer peer;
  ASSERT_TRUE(peer.dial(std::stoi(w[5])));
  peer.send("sixsix");
  EXPECT_EQ(peer.read(4), ack(6));
  ASSERT_TRUE(s.waitState("d1", "done"));
  EXPECT_EQ(slurp(s.downloads() / "two words.zip"), "sixsix");
}

// The Peer listens and is then destroyed, leaving a port nobody accepts on. The dial is refused,
// and the error names the address and port and advises passive DCC.
TEST(DccReceive, DialFailureAdvisesPassive) {
  DccSession s;
  int port;
  {
    Peer closed;
    port = closed.listen();
  }
  s.ctcpFrom("bob", "DCC SEND x.bin 2130706433 " + std::to_string(port) + " 5");
  s.onNetwork([&] { dcc::dccAccept(s.reg(), "d1"); });
  auto failed = s.waitState("d1", "failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["err"], "Couldn't connect to bob (127.0.0.1:" + std::to_string(port) +
                                  "). They may be behind a router - ask them to turn on passive DCC, or turn it on "
                                  "yourself.");
}

TEST(DccSend, ActiveOfferWritesAheadAndFinishesOnTheLastAck) {
  DccSession s;
  const std::string data = pattern(200000);
  const auto src = writeFile(s.h.dir.path() / "big.bin", data);
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc send bob \"" + src.string() + "\""); });
  auto offer = s.sentCtcp("bob", "DCC SEND");
  ASSERT_TRUE(offer);
  const auto w = words(*offer);
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[2], "big.bin");
  EXPECT_EQ(w[3], "2130706433");
  EXPECT_EQ(w[5], "200000");
  EXPECT_EQ(s.h.texts("*").back(), "DCC: offering big.bin (195.3 KB) to bob - waiting for them to accept...");
  Peer peer;
  ASSERT_TRUE(peer.dial(std::stoi(w[4])));
  // Everything arrives before we acknowledge anything.
  EXPECT_EQ(peer.read(data.size()), data);
  peer.send(ack(100000));
  peer.send(ack(200000));
  ASSERT_TRUE(s.waitState("d1", "done"));
  EXPECT_TRUE(s.h.events->waitForLine("*", "DCC: sent big.bin to bob (195.3 KB)"));
  EXPECT_EQ(slurp(src), data);
}

// finalAck of 300 ms caps the wait for the closing ack. A peer that reads all seven bytes but
// never answers still leaves the record done.
TEST(DccSend, PeerThatNeverAcknowledgesStillEndsDone) {
  auto t = shortDccTimings();
  t.finalAck = 300ms;
  DccSession s(nullptr, t);
  const auto src = writeFile(s.h.dir.path() / "f.txt", "payload");
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc send bob " + src.string()); });
  auto offer = s.sentCtcp("bob", "DCC SEND");
  ASSERT_TRUE(offer);
  Peer peer;
  ASSERT_TRUE(peer.dial(std::stoi(words(*offer)[4])));
  EXPECT_EQ(peer.read(7), "payload");
  ASSERT_TRUE(s.waitState("d1", "done", 5s));
}

// A folder and a missing path both fail with "can't read", and neither leaves a record behind.
TEST(DccSend, UnreadablePathShowsAnErrorAndMakesNoRecord) {
  DccSession s;
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc send bob " + s.h.dir.path().string()); });
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc send bob /no/such/file"); });
  ASSERT_TRUE(s.h.events->waitForLine("*", "DCC: can't read /no/such/file"));
  EXPECT_NE(s.h.texts("*").end(), std::find(s.h.texts("*").begin(), s.h.texts("*").end(),
                                            "DCC: can't read " + s.h.dir.path().string()));
  EXPECT_TRUE(s.reg().dccList().empty());
}

// The active offer times out with advice about port forwarding. Once DccPassive is set, the next
// offer, d2, fails instead because carol never replied within passiveReplyWait.
TEST(DccSend, NobodyConnectingOrReplyingFails) {
  auto t = shortDccTimings();
  t.offerAcceptWait = 300ms;
  t.passiveReplyWait = 300ms;
  DccSession s(nullptr, t);
  const auto src = writeFile(s.h.dir.path() / "f.txt", "x");
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc send bob " + src.string()); });
  auto failed = s.waitState("d1", "failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ((*failed)["err"],
            "bob didn't connect. Your router may be blocking the DCC port - forward ports 0 or use passive DCC.");
  s.h.store->updateSettings([](config::Settings& st) { st.DccPassive = true; });
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc send carol " + src.string()); });
  auto late = s.waitState("d2", "failed");
  ASSERT_TRUE(late);
  EXPECT_EQ((*late)["err"], "carol didn't accept in time");
}

// Cancelling in every state that is not final; the peer learns it by its connection closing.
TEST(DccCancel, EveryState) {
  DccSession s;
  // offer
  s.ctcpFrom("bob", "DCC SEND a.bin 2130706433 1 5");
  s.onNetwork([&] { dcc::dccCancel(s.reg(), "d1"); });
  auto c1 = s.waitState("d1", "cancelled");
  ASSERT_TRUE(c1);
  EXPECT_EQ((*c1)["err"], "Cancelled");
  // waiting: our listener closes, a late peer is refused
  const auto src = writeFile(s.h.dir.path() / "src.txt", "source stays");
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc send bob " + src.string()); });
  auto offer = s.sentCtcp("bob", "DCC SEND");
  ASSERT_TRUE(offer);
  ASSERT_TRUE(s.waitState("d2", "waiting"));
  s.onNetwork([&] { dcc::dccCancel(s.reg(), "d2"); });
  ASSERT_TRUE(s.waitState("d2", "cancelled"));
  Peer late;
  // After the cancel, the port from the offer refuses new connections.
  EXPECT_FALSE(late.dial(std::stoi(words(*offer)[4])));
  // active download: the partial file is deleted
  Peer peer;
  const int port = peer.listen();
  s.ctcpFrom("bob", "DCC SEND part.bin 2130706433 " + std::to_string(port) + " 100");
  s.onNetwork([&] { dcc::dccAccept(s.reg(), "d3"); });
  ASSERT_TRUE(peer.accept());
  peer.send("0123456789");
  EXPECT_EQ(peer.read(4), ack(10));
  s.onNetwork([&] { dcc::dccCancel(s.reg(), "d3"); });
  ASSERT_TRUE(s.waitState("d3", "cancelled"));
  // The peer sees the download's connection closed by our side.
  EXPECT_TRUE(peer.closedByOther());
  s.onNetwork([] {});
  // The receiver deletes it on the job thread after closing it; wait for that through the table.
  for (int i = 0; i < 100 && std::filesystem::exists(s.downloads() / "part.bin"); ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(std::filesystem::exists(s.downloads() / "part.bin"));
  // active upload: the source stays and no "Connection lost" text appears
  const std::string big = pattern(8 << 20);
  const auto bigSrc = writeFile(s.h.dir.path() / "big.bin", big);
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc send bob " + bigSrc.string()); });
  auto offer4 = s.sentCtcp("bob", "DCC SEND big.bin");
  ASSERT_TRUE(offer4);
  Peer reader;
  ASSERT_TRUE(reader.dial(std::stoi(words(*offer4)[4])));
  ASSERT_TRUE(s.waitState("d4", "active"));
  EXPECT_EQ(reader.read(1000).size(), 1000u);
  s.onNetwork([&] { dcc::dccCancel(s.reg(), "d4"); });
  auto c4 = s.waitState("d4", "cancelled");
  ASSERT_TRUE(c4);
  // readToEnd drains the socket until our side closes it. barrier then lets queued events land, so
  // a later state change, such as a lost connection, would show in the record.
  reader.readToEnd();
  ASSERT_TRUE(s.h.events->barrier());
  EXPECT_EQ(s.record("d4")["state"], "cancelled");
  EXPECT_EQ(s.record("d4")["err"], "Cancelled");
  // The full 8 MiB source is still there after the cancel.
  EXPECT_EQ(slurp(bigSrc).size(), big.size());
  // connecting: cancelled right after the accept, before the dial starts; it never dials.
  Peer slow;
  const int slowPort = slow.listen();
  s.ctcpFrom("bob", "DCC CHAT chat 2130706433 " + std::to_string(slowPort));
  // Accept and cancel run in one network task, so the cancel lands before any dial can start.
  s.onNetwork([&] {
    dcc::dccAccept(s.reg(), "d5");
    dcc::dccCancel(s.reg(), "d5");
  });
  ASSERT_TRUE(s.waitState("d5", "cancelled"));
  ASSERT_TRUE(s.h.events->barrier());
  EXPECT_EQ(s.record("d5")["state"], "cancelled");
  // Cancelling a finished record changes nothing.
  s.onNetwork([&] { dcc::dccCancel(s.reg(), "d1"); });
  EXPECT_EQ(s.record("d1")["state"], "cancelled");
}

}  // namespace
}  // namespace vesk::test
