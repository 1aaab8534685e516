// The channel list (321-323) and requested ban lists (367, 368).
#include <gtest/gtest.h>

#include "support/conn_harness.h"

namespace vesk::test {
namespace {


// Each test registers, opens "#a" as the joined active channel and clears events. Each TEST_F then
// sees only the events its own lines cause.
class ListReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    h.registerAs("me");
    h.onNet([](irc::Conn& c) {
      c.getWin("#a", WinType::Channel, false).Joined = true;
      c.active = "#a";
      return 0;
    });
    h.events->clear();
  }
  // gtest builds a new fixture for every TEST_F, so each test gets its own connection and server.
  ConnHarness h;
};

// The whole 321–323 sequence produces one "chanlist" event holding every entry, plus an info line
// in the active window with the count. The collecting buffer listBuf is left empty afterwards.
TEST_F(ListReplies, ChannelListArrivesAsOneEvent) {
  struct Case {
    std::vector<std::string> lines;
    std::string items;  // JSON
    std::string text;
  };
  // A user count that is not a number, such as "many", reads as 0. An entry with only the channel
  // name gets users 0 and the last parameter as its topic, so "#d" has topic "#d". A 323 with no
  // 321 before it still sends an empty list.
  const Case cases[] = {
      {{":s 321 me Channel :Users  Name", ":s 322 me #b 12 :[+nt] b topic", ":s 322 me #a 3 :",
        ":s 322 me #c many :c topic", ":s 322 me #d", ":s 323 me :End of /LIST"},
       R"([{"name":"#b","users":12,"topic":"[+nt] b topic"},{"name":"#a","users":3,"topic":""},
           {"name":"#c","users":0,"topic":"c topic"},{"name":"#d","users":0,"topic":"#d"}])",
       "Channel list received: 4 channels"},
      // A new start drops what an unfinished listing left.
      {{":s 321 me Channel :Users  Name", ":s 322 me #old 1 :x", ":s 321 me Channel :Users  Name",
        ":s 322 me #new 2 :y", ":s 323 me :End of /LIST"},
       R"([{"name":"#new","users":2,"topic":"y"}])", "Channel list received: 1 channels"},
      {{":s 321 me Channel :Users  Name", ":s 323 me :End of /LIST"}, "[]", "Channel list received: 0 channels"},
      {{":s 323 me :End of /LIST"}, "[]", "Channel list received: 0 channels"},
  };
  // Events are cleared per case so that waitForType returns this case's chanlist, not an earlier
  // one.
  for (const auto& c : cases) {
    h.events->clear();
    h.feed(c.lines);
    auto ev = h.events->waitForType("chanlist");
    ASSERT_TRUE(ev) << c.text;
    EXPECT_EQ((*ev)["cid"], "c1");
    EXPECT_EQ((*ev)["items"], nlohmann::json::parse(c.items)) << c.text;
    EXPECT_EQ(h.kindTexts("#a").back(), (KindText{"info", c.text}));
    EXPECT_TRUE(h.onNet([](irc::Conn& c) { return c.listBuf.empty(); }));
  }
}

// 50001 entries arrive in one write. Only the first 50000 are kept (#c0 to #c49999), the last one
// is dropped, and the count line reports 50000.
TEST_F(ListReplies, ChannelListStopsAtFiftyThousand) {
  std::string burst = ":s 321 me Channel :Users  Name\r\n";
  for (int i = 0; i < 50001; ++i) burst += ":s 322 me #c" + std::to_string(i) + " " + std::to_string(i) + " :t\r\n";
  burst += ":s 323 me :End of /LIST\r\n";
  h.server.sendRaw(burst);
  // A slow (sanitizer, loaded) build may need long for fifty thousand lines.
  auto ev = h.events->waitForType("chanlist", 60s);
  ASSERT_TRUE(ev);
  const auto& items = (*ev)["items"];
  ASSERT_EQ(items.size(), 50000u);
  EXPECT_EQ(items.front()["name"], "#c0");
  EXPECT_EQ(items.back()["name"], "#c49999");
  EXPECT_EQ(items.back()["users"], 49999);
  EXPECT_EQ(h.kindTexts("#a").back(), (KindText{"info", "Channel list received: 50000 channels"}));
}

// Topics of 100 KB each: the list stops growing at its byte budget, far below fifty thousand.
TEST_F(ListReplies, ChannelListStopsAtItsByteBudget) {
  // 200 entries of about 100 KB each add up to about 20 MB, more than the 16 MiB budget.
  const std::string topic(100000, 't');
  std::string burst = ":s 321 me Channel :Users  Name\r\n";
  for (int i = 0; i < 200; ++i) burst += ":s 322 me #c" + std::to_string(i) + " 1 :" + topic + "\r\n";
  burst += ":s 323 me :End of /LIST\r\n";
  h.server.sendRaw(burst);
  auto ev = h.events->waitForType("chanlist", 60s);
  ASSERT_TRUE(ev);
  const auto& items = (*ev)["items"];
  size_t held = 0;
  for (const auto& it : items) held += it["name"].get<std::string>().size() + it["topic"].get<std::string>().size();
  // 16u << 20 is 16777216 bytes. Counting name plus topic bytes, 167 entries (#c0 to #c166) hold
  // 16700000 + 725 = 16700725 bytes, which fits. Adding #c167 (100005 bytes) would reach 16800730,
  // which does not. The three assertions allow exactly that count.
  const size_t budget = 16u << 20;
  EXPECT_LT(items.size(), 200u);
  EXPECT_LE(held, budget);
  EXPECT_GT(held + topic.size() + 5, budget);  // the next entry would not have fitted
  EXPECT_EQ(items.front()["name"], "#c0");
}

// While a request for "#a" is pending, 367 entries are collected instead of shown, matching the
// channel without regard to case. The 368 then sends one "banlist" event named with the 368 line's
// spelling, "#A", and removes the request. Missing setter and time fields become empty strings.
TEST_F(ListReplies, RequestedBanListIsCollected) {
  h.onNet([](irc::Conn& c) {
    // An entry in banReq marks a requested listing. It starts with no collected entries.
    c.banReq["#a"] = {};
    return 0;
  });
  h.feed({":s 367 me #a *!*@bad.example op!o@h 1700000000", ":s 367 me #A nick!*@* irc.test 1700000100",
          ":s 367 me #a short", ":s 368 me #A :End of channel ban list"});
  auto ev = h.events->waitForType("banlist");
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["cid"], "c1");
  EXPECT_EQ((*ev)["chan"], "#A");
  EXPECT_EQ((*ev)["items"], nlohmann::json::parse(R"([
    {"mask":"*!*@bad.example","by":"op!o@h","time":"1700000000"},
    {"mask":"nick!*@*","by":"irc.test","time":"1700000100"},
    {"mask":"short","by":"","time":""}])"));
  EXPECT_TRUE(h.onNet([](irc::Conn& c) { return c.banReq.empty(); }));
  // Nothing reaches the channel window while the entries are being collected.
  EXPECT_EQ(h.kindTexts("#a"), Lines{});

  // Once the request is done, further entries are only shown.
  h.feed({":s 367 me #a *!*@bad.example op!o@h 1700000000", ":s 368 me #a :End of channel ban list"});
  EXPECT_EQ(h.kindTexts("#a"), (Lines{{"info", "#a ban: *!*@bad.example (set by op!o@h)"},
                                     {"info", "#a End of channel ban list"}}));
  // Waiting for the final line ensures every event from the second feed has arrived. The count of
  // one then proves no second banlist event was sent.
  ASSERT_TRUE(h.events->waitForLine("#a", "#a End of channel ban list"));
  EXPECT_EQ(h.events->ofType("banlist").size(), 1u);
}

// A 368 with no entries still yields an empty items array. It closes only the request for the
// channel it names.
TEST_F(ListReplies, EmptyRequestedBanList) {
  h.onNet([](irc::Conn& c) {
    c.banReq["#b"] = {};
    c.banReq["#a"] = {};
    return 0;
  });
  h.feed({":s 368 me #b :End of channel ban list"});
  auto ev = h.events->waitForType("banlist");
  ASSERT_TRUE(ev);
  EXPECT_EQ((*ev)["chan"], "#b");
  EXPECT_EQ((*ev)["items"], nlohmann::json::array());
  // The other request is still open.
  EXPECT_EQ(h.onNet([](irc::Conn& c) { return c.banReq.count("#a"); }), 1u);
}

}  // namespace
}  // namespace vesk::test
