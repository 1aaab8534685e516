/*
 * Reads the \001-framed CTCP inside a message text and builds our answers: parseCtcp splits a
 * query into an upper-cased command and its arguments, ctcpAnswer looks the command up in a fixed
 * table of seven answerers, and ctcpReplyLine frames the answer as a NOTICE back to the sender.
 * The answer table and its helpers are internal, so callers see only these three calls.
 */
#include "irc/ctcp.h"

#include <array>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "events/events.h"
#include "base/case_map.h"
#include "base/text.h"

namespace vesk::irc {

std::optional<Ctcp> parseCtcp(std::string_view text) {
  // Every leading and trailing \001 is stripped, so "\001PING 123\001" gives command "PING" and
  // args "123", and a text of only \001 bytes gives a Ctcp with an empty command.
  if (text.empty() || text.front() != '\001') return std::nullopt;
  const size_t first = text.find_first_not_of('\001');
  if (first == std::string_view::npos) return Ctcp{};
  std::string_view body = text.substr(first, text.find_last_not_of('\001') - first + 1);
  const size_t space = body.find(' ');
  if (space == std::string_view::npos) return Ctcp{upper(body), ""};
  return Ctcp{upper(body.substr(0, space)), std::string(body.substr(space + 1))};
}

namespace {

std::string versionText() {
  return fmt::format("Vesk {} - Fernwick Internet Relay Chat - {} ({})", events::kVersion,
                     events::kProductURL, events::kCredit);
}

std::string localTimeText() {
  const auto now = std::chrono::system_clock::now();
  // The current time is passed to unixDate as a decimal count of seconds since the epoch.
  return unixDate(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()));
}

using Answer = std::string (*)(const Ctcp&, const config::Settings&);

// Commands are compared exactly as written here, which matches because parseCtcp has already
// upper-cased the query's command.
constexpr std::array<std::pair<std::string_view, Answer>, 7> kAnswers{{
    {"PING", [](const Ctcp& q, const config::Settings&) { return q.args; }},
    {"TIME", [](const Ctcp&, const config::Settings&) { return localTimeText(); }},
    {"VERSION", [](const Ctcp&, const config::Settings&) { return versionText(); }},
    {"SOURCE", [](const Ctcp&, const config::Settings&) { return std::string(events::kProductURL); }},
    {"FINGER", [](const Ctcp&, const config::Settings& s) { return firstNonEmpty({s.CtcpFinger, s.Realname}); }},
    {"USERINFO",
     [](const Ctcp&, const config::Settings& s) { return firstNonEmpty({s.CtcpUserinfo, s.Realname}); }},
    {"CLIENTINFO",
     [](const Ctcp&, const config::Settings&) {
       return std::string("ACTION CLIENTINFO DCC FINGER PING SOURCE TIME USERINFO VERSION");
     }},
}};

}  // namespace

// A linear scan of the seven rows; a command with no row, ACTION and DCC among them, yields
// nullopt.
std::optional<std::string> ctcpAnswer(const Ctcp& query, const config::Settings& settings) {
  for (const auto& [command, answer] : kAnswers)
    if (command == query.command) return answer(query, settings);
  return std::nullopt;
}

std::string ctcpReplyLine(const std::string& nick, const std::string& command, std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char ch : text)
    if (ch != '\001') clean.push_back(ch);
  return fmt::format("NOTICE {} :\001{} {}\001", nick, command, clean);
}

}  // namespace vesk::irc
