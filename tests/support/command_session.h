#pragma once
// A registered connection for server-command tests, with each step's events in short form:
//   "win #c focus"  "users #c @bob,carol,me"  "line #c join <bob> self hl: text"  "sev join"
//   "typing #c bob done"  (a line's mode character goes in front of its nick: "line #c msg <@bob>: hi")
//   "winclose #c"  "winrename bob>robert robert"  "focus #c"  "conn me2"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/case_map.h"
#include "support/conn_harness.h"
#include "commands/input.h"

namespace vesk::test {

inline std::string summary(const nlohmann::json& e) {
  const std::string t = e.value("t", "");
  if (t == "win") {
    return "win " + e["win"].value("key", "") + (e.value("focus", false) ? " focus" : "");
  }
  if (t == "users") {
    std::string s = "users " + e.value("key", "") + " ";
    bool first = true;
    for (const auto& u : e["users"]) {
      if (!first) s += ",";
      first = false;
      s += u[1].get<std::string>() + u[0].get<std::string>();
    }
    return s;
  }
  if (t == "line") {
    const auto& l = e["line"];
    std::string s = "line " + e.value("key", "") + " " + l.value("kind", "");
    if (l.contains("nick")) s += " <" + l.value("mode", "") + l.value("nick", "") + ">";
    if (l.value("self", false)) s += " self";
    if (l.value("hl", false)) s += " hl";
    return s + ": " + l.value("text", "");
  }
  if (t == "sev") return "sev " + e.value("ev", "");
  if (t == "winclose" || t == "focus") return t + " " + e.value("key", "");
  if (t == "winrename") return "winrename " + e.value("key", "") + ">" + e.value("newKey", "") + " " + e.value("name", "");
  if (t == "conn") return "conn " + e["conn"].value("nick", "");
  if (t == "typing") return "typing " + e.value("key", "") + " " + e.value("nick", "") + " " + e.value("state", "");
  return e.dump();
}

// The full script event the page would receive from the test network.
inline nlohmann::json sevEvent(const std::string& ev, const std::string& nick, const std::string& user,
                               const std::string& host, const std::string& target, const std::string& text,
                               bool self, const std::string& me,
                               const nlohmann::json& extra = nlohmann::json::object()) {
  nlohmann::json j = {{"t", "sev"},       {"cid", "c1"},   {"ev", ev},     {"nick", nick},
                      {"user", user},     {"host", host},  {"target", target}, {"text", text},
                      {"self", self},     {"me", me},      {"network", "Test"}};
  for (const auto& [k, v] : extra.items()) j[k] = v;
  return j;
}

class CommandSession {
 public:
  // `caps`: the capabilities the server offers and acknowledges, space-separated.
  explicit CommandSession(const std::function<void(config::Settings&)>& settings = nullptr,
                          irc::Timings timings = harnessTimings(), const std::string& caps = "")
      : h(config::Network{}, settings, timings) {
    h.registerAs("me", caps);
    // The after-welcome work now rather than at its fallback time in the middle of a step.
    h.onNet([](irc::Conn& c) {
      c.afterWelcome();
      return 0;
    });
    step({});  // the registration's own events
  }

  // Feeds server lines and returns every event they caused, in order. A line for an unknown
  // command marks the end: its "raw" status line is the last event awaited and is not returned.
  std::vector<nlohmann::json> step(const std::vector<std::string>& lines) {
    const std::string mark = "VESKMARK " + std::to_string(++marks_);
    auto all = lines;
    all.push_back(":irc.test " + mark);
    h.feed(all);
    std::vector<nlohmann::json> got;
    auto end = h.events->waitFor([&](const nlohmann::json& e) {
      if (e.value("t", "") == "line" && e.value("key", "") == "*" && e["line"].value("text", "") == mark)
        return true;
      got.push_back(e);
      return false;
    });
    EXPECT_TRUE(end) << "no end mark after " << (lines.empty() ? "" : lines.front());
    return got;
  }

  std::vector<std::string> brief(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& e : step(lines)) out.push_back(summary(e));
    return out;
  }

  // Types text into the window `key` as the page would, then returns what the client wrote to
  // the server and the events it caused (short form), once both have settled.
  struct Typed {
    std::vector<std::string> sent;
    std::vector<std::string> events;
  };
  Typed type(const std::string& key, const std::string& text) {
    h.server.clearReceived();
    h.onNet([&](irc::Conn& c) { commands::input(c, key, text); });
    Typed out;
    out.events = brief({});
    for (auto& l : h.server.received())
      if (l.rfind("PONG :sync-", 0) != 0) out.sent.push_back(l);
    return out;
  }

  // Line texts of a window without the end marks.
  std::vector<std::string> texts(const std::string& key) {
    std::vector<std::string> out;
    for (auto& t : h.texts(key))
      if (t.rfind("VESKMARK ", 0) != 0) out.push_back(t);
    return out;
  }

  // Own JOIN of #c with bob and carol in it.
  void joinChannel() {
    step({":me!m@h JOIN #c", ":bob!b@host JOIN #c", ":carol!c@host JOIN #c"});
  }

  // A private-chat window, as a private message or /query would open it.
  void openQuery(const std::string& nick) {
    h.onNet([&](irc::Conn& c) { return &c.getWin(nick, WinType::Query, false); });
    step({});
  }

  template <typename F>
  auto onNet(F f) {
    return h.onNet(f);
  }

  ConnHarness h;

 private:
  int marks_ = 0;
};

}  // namespace vesk::test
