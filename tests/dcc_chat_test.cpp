// DCC chat both ways over real loopback sockets: the "=" window, LF framing (CRLF accepted),
// actions, typing after the end, closing the window, and silence.
#include <gtest/gtest.h>

#include "dcc/transfer.h"
#include "support/dcc_session.h"
#include "commands/input.h"

namespace vesk::test {
namespace {

// bob offers a chat from a port of his; we accept and the chat runs.
void acceptChat(DccSession& s, Peer& peer) {
  // The peer listens on a free port, and bob's offer names 2130706433, which the passive-port test
  // below pairs with 127.0.0.1. dccAccept runs on the network side and makes the client dial;
  // peer.accept then sees the connection, and the join line confirms the "=bob" window. A fresh
  // session's first record is d1.
  const int port = peer.listen();
  s.ctcpFrom("bob", "DCC CHAT chat 2130706433 " + std::to_string(port));
  s.onNetwork([&] { dcc::dccAccept(s.reg(), "d1"); });
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(s.h.events->waitForLine("=bob", "Direct chat with bob started (DCC)"));
}

// One send mixes CRLF, a blank line, a framed action, an action with no closing \001, and a last
// line with no newline. The blank line shows nothing, both actions show, and "last words" still
// appears once the peer closes. The window is a Dcc window and joined while the chat runs, and no
// longer joined after it ends.
TEST(DccChat, ReceivedLinesAndActions) {
  DccSession s;
  Peer peer;
  acceptChat(s, peer);
  auto win = s.h.onNet([](irc::Conn& c) {
    auto* w = c.findWin("=bob");
    return w ? std::make_pair(w->Type == WinType::Dcc, w->Joined) : std::make_pair(false, false);
  });
  EXPECT_TRUE(win.first);
  EXPECT_TRUE(win.second);
  peer.send("hello\r\n\n\001ACTION waves\001\n\001ACTION no end\nlast words");
  peer.close();
  ASSERT_TRUE(s.h.events->waitForLine("=bob", "Direct chat with bob ended"));
  ASSERT_TRUE(s.waitState("d1", "done"));
  const Lines want = {{"join", "Direct chat with bob started (DCC)"},
                      {"msg", "hello"},
                      {"action", "waves"},
                      {"action", "no end"},
                      {"msg", "last words"},
                      {"part", "Direct chat with bob ended"}};
  EXPECT_EQ(s.h.kindTexts("=bob"), want);
  s.h.onNet([](irc::Conn& c) {
    const auto& lines = c.findWin("=bob")->lines;
    EXPECT_EQ(lines[1].Nick, "bob");
    EXPECT_TRUE(lines[1].HL);
    EXPECT_FALSE(lines[1].Self);
    EXPECT_FALSE(c.findWin("=bob")->Joined);
  });
}

// Typed text leaves with a bare LF: "hi there\n" is 9 bytes and "\001ACTION waves\001\n" is 15,
// hence read(9 + 15). Both lines show as our own, with nick "me".
TEST(DccChat, TypedLinesAndActionsGoOutWithLF) {
  DccSession s;
  Peer peer;
  acceptChat(s, peer);
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "=bob", "hi there"); });
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "=bob", "/me waves"); });
  EXPECT_EQ(peer.read(9 + 15), "hi there\n\001ACTION waves\001\n");
  ASSERT_TRUE(s.h.events->waitForLine("=bob", "waves"));
  const Lines want = {{"join", "Direct chat with bob started (DCC)"}, {"msg", "hi there"}, {"action", "waves"}};
  EXPECT_EQ(s.h.kindTexts("=bob"), want);
  s.h.onNet([](irc::Conn& c) {
    const auto& l = c.findWin("=bob")->lines.back();
    EXPECT_EQ(l.Nick, "me");
    EXPECT_TRUE(l.Self);
  });
  // After the peer leaves, typing gives the hint and sends nothing.
  peer.close();
  ASSERT_TRUE(s.waitState("d1", "done"));
  // The record is done by this point, so this input sends nothing and only adds the hint line.
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "=bob", "anyone?"); });
  EXPECT_EQ(s.h.texts("=bob").back(), "This direct chat is closed. Type /dcc chat bob to start a new one.");
}

// /dcc chat bob sends "DCC CHAT chat <address> <port>", which is five words; the peer dials the
// port in w[4]. Closing the window ends the chat from our side: the record becomes done and the
// peer sees the socket closed.
TEST(DccChat, OfferingOneAndClosingTheWindowEndsIt) {
  DccSession s;
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc chat bob"); });
  auto offer = s.sentCtcp("bob", "DCC CHAT chat ");
  ASSERT_TRUE(offer);
  const auto w = words(*offer);
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[3], "2130706433");
  EXPECT_EQ(s.h.texts("*").back(), "DCC: asking bob for a direct chat...");
  Peer peer;
  ASSERT_TRUE(peer.dial(std::stoi(w[4])));
  ASSERT_TRUE(s.h.events->waitForLine("=bob", "Direct chat with bob started (DCC)"));
  peer.send("hi\n");
  ASSERT_TRUE(s.h.events->waitForLine("=bob", "hi"));
  s.h.onNet([&](irc::Conn& c) { c.closeWindow("=bob"); });
  ASSERT_TRUE(s.waitState("d1", "done"));
  EXPECT_TRUE(peer.closedByOther());
  ASSERT_TRUE(s.h.events->barrier());
  // The window was closed by the user, so no "ended" line may appear in any line event recorded up
  // to the barrier.
  for (const auto& e : s.h.events->ofType("line")) EXPECT_NE(e["line"]["text"], "Direct chat with bob ended");
}

// With DccPassive set, the offer carries address 0, port 0 and a token as the sixth word. bob's
// reply, with a real address, port and that token, is what we dial.
TEST(DccChat, PassiveOfferIsDialledOnTheReply) {
  DccSession s([](config::Settings& st) { st.DccPassive = true; });
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "*", "/dcc chat bob"); });
  auto offer = s.sentCtcp("bob", "DCC CHAT chat 0 0 ");
  ASSERT_TRUE(offer);
  const std::string token = words(*offer)[5];
  Peer peer;
  const int port = peer.listen();
  s.ctcpFrom("bob", "DCC CHAT chat 2130706433 " + std::to_string(port) + " " + token);
  ASSERT_TRUE(peer.accept());
  ASSERT_TRUE(s.h.events->waitForLine("=bob", "Direct chat with bob started (DCC)"));
  s.h.onNet([&](irc::Conn& c) { commands::input(c, "=bob", "ping"); });
  EXPECT_EQ(peer.read(5), "ping\n");
}

// Nothing is sent for longer than chatSilence, so the chat ends on its own, the record becomes
// done and the peer sees the close.
TEST(DccChat, SilenceEndsTheChat) {
  auto t = shortDccTimings();
  t.chatSilence = 300ms;
  DccSession s(nullptr, t);
  Peer peer;
  acceptChat(s, peer);
  ASSERT_TRUE(s.h.events->waitForLine("=bob", "Direct chat with bob ended"));
  ASSERT_TRUE(s.waitState("d1", "done"));
  EXPECT_TRUE(peer.closedByOther());
}

// Accepting a passive offer ("0 0 424242") makes us listen and answer with our address, our port
// and bob's token as the sixth word. The peer then dials w[4], and "yo\r\n" shows as "yo".
TEST(DccChat, AcceptingAPassiveChatOfferRepliesWithOurPort) {
  DccSession s;
  s.ctcpFrom("bob", "DCC CHAT chat 0 0 424242");
  s.onNetwork([&] { dcc::dccAccept(s.reg(), "d1"); });
  auto reply = s.sentCtcp("bob", "DCC CHAT chat 2130706433 ");
  ASSERT_TRUE(reply);
  const auto w = words(*reply);
  ASSERT_EQ(w.size(), 6u);
  EXPECT_EQ(w[5], "424242");
  Peer peer;
  ASSERT_TRUE(peer.dial(std::stoi(w[4])));
  ASSERT_TRUE(s.h.events->waitForLine("=bob", "Direct chat with bob started (DCC)"));
  peer.send("yo\r\n");
  ASSERT_TRUE(s.h.events->waitForLine("=bob", "yo"));
}

}  // namespace
}  // namespace vesk::test
