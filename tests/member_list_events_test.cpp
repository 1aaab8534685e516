// A page that falls behind takes only the newest member list of a window: every other event
// reaches it as a recorder of every event sees it.
#include <gtest/gtest.h>

#include "events/event_text.h"
#include "events/hub.h"
#include "support/command_session.h"

namespace vesk::test {
namespace {

using Strings = std::vector<std::string>;

// What a page's queue holds, in short form, without the end marks of the steps.
Strings drainPage(const events::ClientPtr& page) {
  Strings out;
  while (auto ev = page->tryPop()) {
    auto s = summary(nlohmann::json::parse(**ev));
    if (s.find("VESKMARK") == std::string::npos) out.push_back(s);
  }
  return out;
}

Strings briefOf(const std::vector<nlohmann::json>& evs) {
  Strings out;
  for (const auto& e : evs) out.push_back(summary(e));
  return out;
}

TEST(MemberListEvents, APageBehindGetsTheNewestListInPlaceOfTheFirst) {
  CommandSession s;
  s.joinChannel();
  auto page = s.h.app->hub.add();
  auto all = briefOf(s.step({":dave!d@h JOIN #c", ":bob!b@host PART #c :bye", ":carol!c@host MODE #c +o eve",
                             ":eve!e@h JOIN #c", ":carol!c@host MODE #c +v eve", ":erin!e@h PRIVMSG #c :hi"}));
  // The recorder saw one list per change; the page gets the last list where the first was.
  Strings want;
  bool first = true;
  for (const auto& e : all) {
    if (e.rfind("users #c", 0) != 0) {
      want.push_back(e);
    } else if (first) {
      want.push_back("users #c carol,dave,+eve");
      first = false;
    }
  }
  ASSERT_FALSE(first);
  EXPECT_EQ(drainPage(page), want);
}

TEST(MemberListEvents, EachWindowKeepsItsOwnList) {
  CommandSession s;
  s.joinChannel();
  s.step({":me!m@h JOIN #d"});
  auto page = s.h.app->hub.add();
  s.step({":dave!d@h JOIN #c", ":dave!d@h JOIN #d", ":bob!b@host PART #c", ":erin!e@h JOIN #d"});
  const Strings want = {"users #c carol,dave",
                        "line #c join <dave>: dave (d@h) has joined #c",
                        "sev join",
                        "users #d dave,erin",
                        "line #d join <dave>: dave (d@h) has joined #d",
                        "sev join",
                        "sev part",
                        "line #c part: bob (b@host) has left #c",
                        "line #d join <erin>: erin (e@h) has joined #d",
                        "sev join"};
  EXPECT_EQ(drainPage(page), want);
}

// A list still waiting for a window that was closed and opened again is not sent: the page
// would put it on the old window just before closing it, and the new window has its own.
TEST(MemberListEvents, AListOfAClosedWindowIsNotSentForItsSuccessor) {
  CommandSession s;
  s.joinChannel();
  auto page = s.h.app->hub.add();
  auto all = briefOf(s.step({":dave!d@h JOIN #c"}));
  s.onNet([](irc::Conn& c) {
    c.closeWindow("#c");
    return 0;
  });
  auto rest = briefOf(s.step({":me!m@h PART #c", ":me!m@h JOIN #c", ":zed!z@h JOIN #c"}));
  all.insert(all.end(), rest.begin(), rest.end());
  ASSERT_EQ(all.front(), "users #c bob,carol,dave");
  // The new window's lists are one for the page: the last, where the first was.
  Strings want;
  std::string last;
  for (const auto& e : rest)
    if (e.rfind("users #c", 0) == 0) last = e;
  ASSERT_EQ(last, "users #c zed");
  bool first = true;
  for (auto it = all.begin() + 1; it != all.end(); ++it) {
    if (it->rfind("users #c", 0) != 0) {
      want.push_back(*it);
    } else if (first) {
      want.push_back(last);
      first = false;
    }
  }
  EXPECT_EQ(drainPage(page), want);
}

// The list a page takes is written without a JSON tree; its bytes are the serializer's.
TEST(MemberListEvents, ListTextIsTheSerializersText) {
  const std::vector<User> cases = {
      {"alice", "@+", "a@host.example"},
      {"Zed", "", ""},
      {"quote\"back\\slash", "~", "ctl\x01\x1f\t\n\r\b\f@h"},
      {"\xc3\x89milie", "", "\xe2\x82\xac@\xf0\x9f\x98\x80"},
      {"bad\xff\xc3", "+", "cut\xe2\x82@h"},  // not UTF-8: replaced as the serializer does
      {"del\x7f", "", "space @ h"},
      // Away state and accounts, alone and together.
      {"away", "", "a@h", true, ""},
      {"acct", "+", "a@h", false, "acc\"t\xff"},
      {"both", "@", "b@h", true, "bothacct"},
  };
  Window w;
  w.Key = "#c\"h";
  for (const auto& u : cases) w.users[u.Nick] = u;
  EXPECT_EQ(events::usersText("c1", w), events::Hub::serialize(events::users("c1", w)).value());
  w.users.clear();
  EXPECT_EQ(events::usersText("c1", w), events::Hub::serialize(events::users("c1", w)).value());
}

}  // namespace
}  // namespace vesk::test
