// The DCC table: ids, throttled events, clearing, expiry of unanswered offers, listening ports.
#include <gtest/gtest.h>

#include "dcc/negotiate.h"
#include "dcc/transfer.h"
#include "support/dcc_session.h"

namespace vesk::test {
namespace {

// Builds a record to hand straight to the registry. A chat record has an empty file name; fields
// not set here keep their defaults.
dcc::DccPtr record(const std::string& kind, const std::string& state) {
  auto d = std::make_shared<dcc::DCC>();
  d->Kind = kind;
  d->CID = "c1";
  d->Nick = "bob";
  d->File = kind == "chat" ? "" : "f.txt";
  d->State = state;
  return d;
}

// Ids keep counting across clear: after d1 and d2 the next is d3, and the declined d1 is gone. The
// event for d3 has exactly these 15 fields, so adding a field means updating the count.
TEST(DccRegistry, IdsCountOnAcrossClears) {
  DccSession s;
  dcc::DccPtr a, b, c;
  s.onNetwork([&] {
    a = s.reg().dccNew(record("get", "offer"));
    b = s.reg().dccNew(record("send", "waiting"));
  });
  EXPECT_EQ(a->ID, "d1");
  EXPECT_EQ(b->ID, "d2");
  s.onNetwork([&] {
    s.reg().dccSetState(a, "declined", "");
    s.reg().clear();
    c = s.reg().dccNew(record("chat", "offer"));
  });
  EXPECT_EQ(c->ID, "d3");
  EXPECT_EQ(s.reg().dccGet("d1"), nullptr);
  auto e = s.h.events->waitFor([](const nlohmann::json& j) { return j.value("t", "") == "dcc" && j["d"]["id"] == "d3"; });
  ASSERT_TRUE(e);
  const auto& d = (*e)["d"];
  for (const char* key : {"id", "kind", "cid", "nick", "file", "path", "size", "done", "incoming", "state", "err",
                          "speed", "passive", "started", "danger"})
    EXPECT_TRUE(d.contains(key)) << key;
  EXPECT_EQ(d.size(), 15u);
}

// The progress of 100 falls within 250 ms of the creation event, so it sends no event of its own.
// The next state change carries it, giving exactly two events, with done 100 and the error in the
// second.
TEST(DccRegistry, ProgressIsThrottledStateChangesAreNot) {
  DccSession s;
  dcc::DccPtr d;
  s.onNetwork([&] {
    d = s.reg().dccNew(record("get", "active"));
    // Within 250 ms of the creation event: the progress is counted but not sent, the state is.
    dcc::dccProgress(s.reg(), d, 100);
    s.reg().dccSetState(d, "failed", "why");
  });
  ASSERT_TRUE(s.h.events->barrier());
  std::vector<nlohmann::json> mine;
  for (const auto& e : s.h.events->ofType("dcc"))
    if (e["d"]["id"] == d->ID) mine.push_back(e["d"]);
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0]["state"], "active");
  EXPECT_EQ(mine[1]["state"], "failed");
  EXPECT_EQ(mine[1]["done"], 100);
  EXPECT_EQ(mine[1]["err"], "why");
}

// clear drops the finished record and keeps the active one, then publishes a "dccall" event
// listing only the records that remain.
TEST(DccRegistry, ClearKeepsRunningRecordsAndPublishesThem) {
  DccSession s;
  dcc::DccPtr run, fin;
  s.onNetwork([&] {
    run = s.reg().dccNew(record("get", "active"));
    fin = s.reg().dccNew(record("get", "done"));
  });
  // Clearing first means waitForType finds the event that this clear published.
  s.h.events->clear();
  s.onNetwork([&] { s.reg().clear(); });
  auto e = s.h.events->waitForType("dccall");
  ASSERT_TRUE(e);
  ASSERT_EQ((*e)["items"].size(), 1u);
  EXPECT_EQ((*e)["items"][0]["id"], run->ID);
  EXPECT_EQ(s.reg().dccGet(fin->ID), nullptr);
}

// Offers left unanswered past offerExpiry become expired with the error "Not accepted in time". d2
// is accepted before that and dials port 1, so it fails instead and never expires.
TEST(DccRegistry, UnansweredOffersExpireAcceptedOnesDoNot) {
  auto t = shortDccTimings();
  t.offerExpiry = 300ms;
  DccSession s(nullptr, t);
  s.ctcpFrom("bob", "DCC CHAT chat 2130706433 1");
  s.ctcpFrom("bob", "DCC CHAT chat 2130706433 1");
  auto gone = s.waitState("d1", "expired");
  ASSERT_TRUE(gone);
  EXPECT_EQ((*gone)["err"], "Not accepted in time");
  // d2 was accepted in time: it dials (and fails against the closed port), never expires.
  s.onNetwork([&] { dcc::dccAccept(s.reg(), "d2"); });
  ASSERT_TRUE(s.waitState("d2", "failed"));
  ASSERT_TRUE(s.h.events->barrier());
  for (const auto& e : s.h.events->ofType("dcc")) EXPECT_NE(e["d"]["state"], "expired") << e.dump();
}

// With p1 held busy by the peer, the range p1..p1+5 yields a later free port. dccPortsText shows
// the default "5000-5050" for an empty setting, trims spaces and shows text it cannot read as
// written. The reversed range "p1-1" keeps only the busy p1, and 70000-70010 lies above the TCP
// port range, so both give an error string.
TEST(DccRegistry, ListeningPorts) {
  // A busy port at the start of the range: a later one is taken.
  Peer busy;
  const int p1 = busy.listen();
  DccSession s([&](config::Settings& st) { st.DccPorts = std::to_string(p1) + " - " + std::to_string(p1 + 5); });
  auto got = dcc::dccListen(s.reg());
  // On failure the variant holds the error text, which is printed with the assertion.
  ASSERT_TRUE(std::holds_alternative<dcc::Listening>(got)) << std::get<std::string>(got);
  EXPECT_GT(std::get<dcc::Listening>(got).port, p1);
  EXPECT_LE(std::get<dcc::Listening>(got).port, p1 + 5);

  struct Case {
    std::string setting, text;
  };
  const Case texts[] = {{"", "5000-5050"}, {" 6000-6010 ", "6000-6010"}, {"abc", "abc"}};
  for (const auto& tc : texts) {
    s.h.store->updateSettings([&](config::Settings& st) { st.DccPorts = tc.setting; });
    EXPECT_EQ(dcc::dccPortsText(s.reg()), tc.text);
  }
  // Only the lower bound when the upper one is below it: that port is busy, so nothing.
  s.h.store->updateSettings([&](config::Settings& st) { st.DccPorts = std::to_string(p1) + "-1"; });
  EXPECT_TRUE(std::holds_alternative<std::string>(dcc::dccListen(s.reg())));
  s.h.store->updateSettings([&](config::Settings& st) { st.DccPorts = "70000-70010"; });
  auto none = dcc::dccListen(s.reg());
  ASSERT_TRUE(std::holds_alternative<std::string>(none));
  EXPECT_EQ(std::get<std::string>(none), "no free port in 70000-70010");
}

}  // namespace
}  // namespace vesk::test
