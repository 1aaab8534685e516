// echo-message and labeled-response: our messages show when the server echoes them, once, with
// its time and text; a labeled send it refuses shows as not sent.
#include <gtest/gtest.h>

#include "support/command_session.h"

namespace vesk::test {
namespace {

using Strings = std::vector<std::string>;

// One row per case: the text typed in a window, the lines the client must write, the lines the
// server answers, and every page event expected from the typing and the answer together, in that
// order.
struct EchoCase {
  const char* name;
  std::string key;    // window the text is typed in
  std::string typed;
  Strings sent;       // what the client writes
  Strings reply;      // what the server answers ("<label>" stands for the label sent)
  Strings events;     // what the page then receives, in order, typing and reply together
};

// Returns the value of a leading label tag, or an empty string when the line has none; 7 is the
// length of "@label=", so "@label=1 PRIVMSG #c :hello" gives substr(7, 8 - 7), which is "1".
std::string labelOf(const std::string& sent) {
  if (!sent.starts_with("@label=")) return "";
  return sent.substr(7, sent.find(' ') - 7);
}

// Each case gets a fresh session with only the given capabilities, a joined channel and an open
// query with bob, so no state leaks between cases and both channel and query windows exist to type
// into.
void runEchoCases(const std::string& caps, const std::vector<EchoCase>& cases) {
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CommandSession s(nullptr, harnessTimings(), caps);
    s.joinChannel();
    s.openQuery("bob");
    auto typed = s.type(tc.key, tc.typed);
    EXPECT_EQ(typed.sent, tc.sent);
    // The label comes only from the first line written; with nothing written, or an unlabeled
    // first line, it is empty and "<label>" is replaced by nothing.
    const std::string label = typed.sent.empty() ? "" : labelOf(typed.sent.front());
    Strings reply;
    for (auto l : tc.reply) {
      // Only the first "<label>" in a reply line is replaced; 7 is the length of "<label>".
      if (auto at = l.find("<label>"); at != std::string::npos) l.replace(at, 7, label);
      reply.push_back(l);
    }
    // The typing's own events come first and the answer's are appended, so the expected list also
    // checks that nothing shows before the server answers.
    Strings events = typed.events;
    for (auto& e : s.brief(reply)) events.push_back(e);
    EXPECT_EQ(events, tc.events);
  }
}

// With labels the line shows only when the answer arrives: an echo shows the server's text, ACK
// shows what was typed, and a 404 or FAIL carrying the label becomes a "Not sent" error. In the
// batch case only the 404 inside the labeled batch is tied to the send; the 404 after "BATCH -b1"
// shows as a plain error although it still carries the batch tag. A reply under a label the client
// never sent is treated like any other server line.
TEST(EchoMessage, LabeledSendsShowOnceAnswered) {
  runEchoCases("echo-message labeled-response message-tags",
               {
                   {"echoed with the server's text", "#c", "hello",
                    {"@label=1 PRIVMSG #c :hello"},
                    {"@label=<label> :me!m@h PRIVMSG #c :hello (edited)"},
                    {"line #c msg <me> self: hello (edited)"}},
                   {"an action", "#c", "/me waves",
                    {"@label=1 PRIVMSG #c :\001ACTION waves\001"},
                    {"@label=<label> :me!m@h PRIVMSG #c :\001ACTION waves\001"},
                    {"line #c action <me> self: waves"}},
                   {"a notice into a query", "bob", "/notice bob psst",
                    {"@label=1 NOTICE bob :psst"},
                    {"@label=<label> :me!m@h NOTICE bob :psst"},
                    {"line bob notice <me> self: psst"}},
                   {"refused by a numeric", "#c", "nobody hears",
                    {"@label=1 PRIVMSG #c :nobody hears"},
                    {"@label=<label> :irc.test 404 me #c :Cannot send to channel"},
                    {"line #c error: Not sent to #c: nobody hears \u2014 Cannot send to channel"}},
                   {"refused by FAIL", "bob", "hi",
                    {"@label=1 PRIVMSG bob :hi"},
                    {"@label=<label> :irc.test FAIL PRIVMSG TARGET_GONE bob :They left"},
                    {"line bob error: Not sent to bob: hi \u2014 They left (TARGET_GONE)"}},
                   {"refused in a batch of answers", "#c", "batched",
                    {"@label=1 PRIVMSG #c :batched"},
                    {"@label=<label> :irc.test BATCH +b1 labeled-response", "@batch=b1 :irc.test 404 me #c :Cannot send to channel",
                     ":irc.test BATCH -b1", "@batch=b1 :irc.test 404 me #c :after the batch"},
                    {"line #c error: Not sent to #c: batched — Cannot send to channel",
                     "line #c error: #c after the batch"}},
                   {"accepted without an echo", "#c", "quiet",
                    {"@label=1 PRIVMSG #c :quiet"},
                    {"@label=<label> :irc.test ACK"},
                    {"line #c msg <me> self: quiet"}},
                   // The password never shows, though the server echoes it whole.
                   {"to a service", "*", "/msg NickServ identify secret",
                    {"@label=1 PRIVMSG NickServ :identify secret"},
                    {"@label=<label> :me!m@h PRIVMSG NickServ :identify secret"},
                    {"line * info: -> *NickServ* identify ********"}},
                   // A CTCP query is shown as it leaves; its echo adds nothing.
                   {"a CTCP query", "#c", "/ctcp bob VERSION",
                    {"@label=1 PRIVMSG bob :\001VERSION\001"},
                    {"@label=<label> :me!m@h PRIVMSG bob :\001VERSION\001"},
                    {"line #c ctcp: -> [bob] VERSION"}},
                   // An unknown label, or none, is any other line.
                   {"someone else's label", "#c", "mine",
                    {"@label=1 PRIVMSG #c :mine"},
                    {"@label=999 :irc.test 404 me #c :Cannot send to channel"},
                    {"line #c error: #c Cannot send to channel"}},
               });
}

// Without labels the echo is what shows, and a 404 is shown as an ordinary error because nothing
// ties it to the send.
TEST(EchoMessage, UnlabeledEchoesShowWithTheServersTime) {
  runEchoCases("echo-message server-time",
               {
                   {"typed, then echoed", "#c", "hi",
                    {"PRIVMSG #c :hi"},
                    {"@time=2011-10-19T16:40:51.620Z :me!m@h PRIVMSG #c :hi"},
                    {"line #c msg <me> self: hi"}},
                   {"a private message is shown as echoed", "bob", "identify yourself",
                    {"PRIVMSG bob :identify yourself"},
                    {":me!m@h PRIVMSG bob :identify yourself"},
                    {"line bob msg <me> self: identify yourself"}},
                   {"a password to a service stays masked", "*", "/msg NickServ identify pw",
                    {"PRIVMSG NickServ :identify pw"},
                    {":me!m@h PRIVMSG NickServ :identify pw"},
                    {"line * info: -> *NickServ* identify ********"}},
                   {"refusals are the server's errors", "#c", "hi",
                    {"PRIVMSG #c :hi"},
                    {":irc.test 404 me #c :Cannot send to channel"},
                    {"line #c error: #c Cannot send to channel"}},
               });
  // The table only compares event text, so the stored line's time is checked on a separate
  // session.
  CommandSession s(nullptr, harnessTimings(), "echo-message server-time");
  s.joinChannel();
  s.type("#c", "timed");
  s.step({"@time=2011-10-19T16:40:51.620Z :me!m@h PRIVMSG #c :timed"});
  // Read on the network thread, which owns the connection's windows.
  const Line last = s.onNet([](irc::Conn& c) { return c.findWin("#c")->lines.back(); });
  EXPECT_EQ(last.Text, "timed");
  // The @time value becomes milliseconds since the Unix epoch, keeping the .620 fraction.
  EXPECT_EQ(last.Time, 1319042451620);
}

// Even with labeled-response acked, a send without echo-message goes out unlabeled and shows at
// once, so the reply list is empty.
TEST(EchoMessage, WithoutItOurLinesShowAsTheyLeave) {
  runEchoCases("labeled-response", {
                                       {"shown when written, no label", "#c", "hi",
                                        {"PRIVMSG #c :hi"},
                                        {},
                                        {"line #c msg <me> self: hi"}},
                                   });
}

}  // namespace
}  // namespace vesk::test
