/*
 * Turns a window's lines, members and record into JSON, and hands out process-wide line ids and
 * Unix millisecond times.
 */
#include "irc/window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace vesk::irc {

// Empty or false fields are left out, so most lines carry only id, time, kind and text.
nlohmann::json toJson(const Line& l) {
  nlohmann::json j = {{"id", l.ID}, {"time", l.Time}, {"kind", l.Kind}, {"text", l.Text}};
  if (!l.Nick.empty()) j["nick"] = l.Nick;
  if (!l.Mode.empty()) j["mode"] = l.Mode;
  if (l.Self) j["self"] = true;
  if (l.HL) j["hl"] = true;
  return j;
}

nlohmann::json Window::userList() const {
  std::vector<const User*> sorted;
  sorted.reserve(users.size());
  for (const auto& [key, u] : users) sorted.push_back(&u);
  // Compares std::string bytes, so case counts: "Zed" sorts before "amy".
  std::sort(sorted.begin(), sorted.end(), [](const User* a, const User* b) { return a->Nick < b->Nick; });
  nlohmann::json out = nlohmann::json::array();
  for (const User* u : sorted) out.push_back({u->Nick, u->Prefix, u->Host});
  return out;
}

nlohmann::json Window::record() const {
  return {{"key", Key}, {"name", Name}, {"type", Type}, {"topic", Topic}, {"modes", Modes}, {"joined", Joined}};
}

nlohmann::json Window::recentLines(size_t max) const {
  nlohmann::json out = nlohmann::json::array();
  // With 1500 lines and max 400, start is 1100; with fewer lines than max, all are sent.
  size_t start = lines.size() > max ? lines.size() - max : 0;
  for (size_t i = start; i < lines.size(); ++i) out.push_back(toJson(lines[i]));
  return out;
}

int64_t nextLineID() {
  static std::atomic<int64_t> counter{0};
  // Atomic, so any thread may call it; the first id is 1.
  return ++counter;
}

int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace vesk::irc
