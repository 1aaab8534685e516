// Typed text: lines, chat versus commands, aliases, built-ins and the raw fallback.
#include <ctime>

#include <fmt/format.h>

#include "commands/alias.h"
#include "commands/command_table.h"
#include "commands/input.h"
#include "config/store.h"
#include "irc/conn.h"
#include "base/case_map.h"
#include "base/text.h"

namespace vesk::commands {

namespace {

// Past this nesting depth names stop being looked up as aliases and fall through to built-ins, so
// an alias that calls itself ends.
constexpr int kMaxAliasDepth = 6;

bool allBlank(std::string_view s) { return trimSpace(s).empty(); }

// Splits on spaces and tabs and never yields an empty word: "  a\tb " gives {"a", "b"}.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.emplace_back(s.substr(start, i - start));
  }
  return out;
}

// Empty when localTime fails, or when the formatted text does not fit in 32 bytes, since strftime
// then returns 0.
std::string localStamp(const char* layout) {
  const auto tm = localTime(std::time(nullptr));
  if (!tm) return {};
  char buf[32];
  return std::string(buf, std::strftime(buf, sizeof buf, layout, &*tm));
}

// Decrements the depth however the expansion ends.
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

// The lines a typed command sends wait (and can be cancelled) in the window it was typed in.
struct SendWinGuard {
  irc::Conn& c;
  std::string saved;
  // A key with no window makes queued lines belong to "*". The previous value is put back on
  // destruction, so nested alias lines restore their caller's window.
  SendWinGuard(irc::Conn& conn, const std::string& key) : c(conn), saved(conn.sendWin) {
    c.sendWin = c.findWin(key) ? key : "*";
  }
  ~SendWinGuard() { c.sendWin = saved; }
};

}  // namespace

// Carriage returns are dropped so CRLF pastes split on LF, and blank lines are skipped. For
// example, "a\r\n\r\nb" runs "a" and then "b". The window becomes active only if the key names
// one.
void input(irc::Conn& c, const std::string& key, const std::string& text) {
  if (c.findWin(key)) c.active = key;
  std::string clean;
  clean.reserve(text.size());
  for (char ch : text)
    if (ch != '\r') clean.push_back(ch);
  std::string_view all = clean;
  while (true) {
    const size_t nl = all.find('\n');
    const std::string_view line = all.substr(0, nl);
    if (!allBlank(line)) inputLine(c, key, std::string(line));
    if (nl == std::string_view::npos) break;
    all.remove_prefix(nl + 1);
  }
}

// A line without a leading slash, or "/" alone, is chat. "/ " escapes a slash, so "/ /me" says
// "/me".
void inputLine(irc::Conn& c, const std::string& key, const std::string& line) {
  Window* w = c.findWin(key);
  SendWinGuard sendWin(c, key);
  if (line.empty() || line[0] != '/' || line == "/") return say(c, w, line);
  if (line.rfind("/ ", 0) == 0) return say(c, w, line.substr(2));

  const std::string body = line.substr(1);
  const size_t blank = body.find(' ');
  const std::string name = plainLower(body.substr(0, blank));
  std::string rest = blank == std::string::npos ? "" : body.substr(blank + 1);
  rest.erase(0, rest.find_first_not_of(' '));

  // Aliases are tried before built-ins, so an alias can take a built-in's name. Each expanded
  // piece re-enters inputLine with the same key at a depth one higher.
  if (c.aliasDepth < kMaxAliasDepth) {
    const auto s = c.settings();
    if (auto aliasBody = findAlias(s->Aliases, name)) {
      AliasVars vars;
      vars.words = words(rest);
      if (w && w->Type != WinType::Status) vars.chan = w->Name;
      vars.me = c.Nick;
      vars.network = c.displayName();
      vars.server = c.Net.Host;
      vars.time = localStamp("%H:%M:%S");
      vars.date = localStamp("%d/%m/%Y");
      DepthGuard depth(c.aliasDepth);
      for (const auto& piece : expandAlias(*aliasBody, vars)) inputLine(c, key, piece);
      return;
    }
  }

  if (const CommandRow* row = commandTable().find(name)) {
    Cmd cmd{c, w, key, name, rest, words(rest)};
    if (passes(cmd, row->needs)) row->fn(cmd);
    return;
  }
  // An unknown command on a live connection goes out raw with its name upper-cased: "/foo bar"
  // sends "FOO bar".
  if (c.nc) {
    c.send(upper(name) + " " + rest);
    return;
  }
  c.aline(LineKind::Error, "Unknown command /" + name + " (not connected). Type /help for a list of commands.");
}

}  // namespace vesk::commands
