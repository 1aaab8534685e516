/*
 * Drives a spawned vesk binary: the constructor optionally writes a config, starts the child,
 * reads port and token from its first output line, then opens the event stream and blocks until
 * the snapshot. post sends token-carrying JSON requests, and connect and exit are built on it.
 * waitFor scans the reader's events by position, the same positions mark reports. The destructor
 * exits the process, then drops the stream and the child in that order.
 */
#include "integration/support/vesk_process.h"

#include "support/test_http.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vesk::test {

using namespace std::chrono_literals;

bool matches(const nlohmann::json& ev, const nlohmann::json& pattern) {
  // A pattern that is not an object must equal the event exactly, so arrays are compared whole.
  if (!pattern.is_object()) return ev == pattern;
  if (!ev.is_object()) return false;
  for (const auto& [key, want] : pattern.items()) {
    auto it = ev.find(key);
    // A null in the pattern fails when the key exists at all, even if its value is null too.
    if (want.is_null()) {
      if (it != ev.end()) return false;
    } else if (it == ev.end() || !matches(*it, want)) {
      return false;
    }
  }
  return true;
}

VeskProcess::VeskProcess(const std::filesystem::path& dataDir, const nlohmann::json& settings) {
  if (settings.is_object()) {
    std::filesystem::create_directories(dataDir);
    std::ofstream(dataDir / "config.json") << nlohmann::json{{"settings", settings}}.dump(2);
  }
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{VESK_BINARY, "--no-window", "--data", dataDir.string()});
  // The child must print its address within 10 s or construction throws with its stderr.
  auto line = child_->readLine(10s);
  const std::string prefix = "Vesk running at http://127.0.0.1:";
  if (!line || line->rfind(prefix, 0) != 0) {
    throw std::runtime_error("vesk did not print its address: " + line.value_or("(nothing)") +
                             "\n" + child_->stderrText());
  }
  const std::string rest = line->substr(prefix.size());
  port_ = std::stoi(rest);
  const auto t = rest.find("/?t=");
  if (t == std::string::npos) throw std::runtime_error("no token in: " + *line);
  // Skips the four characters of "/?t="; the token is everything after them.
  token_ = rest.substr(t + 4);

  // Open the stream before anything can happen; every later event lands after the snapshot.
  stream_ = std::make_unique<StreamReader>(port_, token_);
  if (!stream_->waitForEvent(
          [](const nlohmann::json& ev) {
            return matches(ev, {{"t", "snapshot"}});
          },
          10s)) {
    throw std::runtime_error("no snapshot on the event stream: " + stream_->raw());
  }
}

VeskProcess::~VeskProcess() {
  if (!exited_) {
    try {
      // exit sets exited_ before posting, so a throwing post is not tried again.
      exit(10s);
    } catch (...) {
      // The child is killed below in any case.
    }
  }
  stream_.reset();
  child_.reset();
}

// A missing HTTP response or a non-JSON body throws; a JSON answer is returned whatever its
// status, error answers included.
nlohmann::json VeskProcess::post(const std::string& name, const nlohmann::json& body) {
  auto r = httpPost(port_, "/api/" + name, body.dump(), "application/json", {{"X-Token", token_}});
  if (!r) throw std::runtime_error("POST /api/" + name + " failed");
  auto answer = nlohmann::json::parse(r->body, nullptr, false);
  if (answer.is_discarded()) {
    throw std::runtime_error("POST /api/" + name + " answered " + std::to_string(r->status) + ": " +
                             r->body);
  }
  return answer;
}

std::string VeskProcess::connect(const nlohmann::json& net) {
  auto answer = post("connect", {{"net", net}});
  // An answer without a string "cid", such as an error object, throws with its text.
  if (!answer.contains("cid") || !answer["cid"].is_string()) {
    throw std::runtime_error("connect answered " + answer.dump());
  }
  return answer["cid"].get<std::string>();
}

// The count includes the snapshot at position 0, matching the positions waitFor counts.
std::size_t VeskProcess::mark() const {
  return stream_->events().size();
}

std::optional<nlohmann::json> VeskProcess::waitFor(const EventPred& pred, std::size_t from,
                                                   std::chrono::milliseconds timeout) {
  // The reader offers the events from the first one on each time it looks; the snapshot is always
  // the first, so meeting it starts the count of positions again.
  std::size_t pos = 0;
  auto at = [&](const nlohmann::json& ev) {
    if (matches(ev, {{"t", "snapshot"}})) pos = 0;
    // Non-object events are never handed to the predicate.
    const bool hit = pos >= from && ev.is_object() && pred(ev);
    ++pos;
    return hit;
  };
  // The reader can sleep through data that arrives while it scans, until the next data comes;
  // short slices bound that delay in a quiet stream.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Waits in slices of at most 200 ms: with 950 ms left the slices run 200, 200, 200, 200, then
    // about 150, and at zero one last scan is made before returning.
    auto ev = stream_->waitForEvent(at, std::clamp(left, 0ms, 200ms));
    if (ev || left <= 0ms) return ev;
  }
}

std::optional<nlohmann::json> VeskProcess::waitFor(const nlohmann::json& pattern, std::size_t from,
                                                   std::chrono::milliseconds timeout) {
  return waitFor([&](const nlohmann::json& ev) { return matches(ev, pattern); }, from, timeout);
}

std::string VeskProcess::transcript(std::size_t from) const {
  std::ostringstream out;
  // Indices are stream positions, so a skipped snapshot still uses up its number.
  const auto events = stream_->events();
  for (std::size_t i = from; i < events.size(); ++i) {
    if (matches(events[i], {{"t", "snapshot"}})) continue;
    out << "  [" << i << "] "
        << events[i].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }
  return out.str();
}

std::optional<int> VeskProcess::exit(std::chrono::milliseconds timeout) {
  exited_ = true;
  post("exit", nlohmann::json::object());
  // None when the child has not ended within the timeout.
  return child_->wait(timeout);
}

}  // namespace vesk::test
