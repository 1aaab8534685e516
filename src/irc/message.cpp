/*
 * Parses one server line into a Msg: an optional tag section, a source prefix, a command and its
 * parameters. parseMsg walks a string_view from left to right, dropping each piece once it is
 * used. parseTags fills Tags, and splitPrefix fills Nick, User and Host. Arg and Last hand back a
 * shared static empty string when a parameter is missing, so callers always get a reference.
 */
#include "irc/message.h"

#include "base/case_map.h"

namespace vesk::irc {

namespace {

const std::string& emptyText() {
  static const std::string empty;
  return empty;
}

void skipSpaces(std::string_view& rest) {
  const std::size_t k = rest.find_first_not_of(' ');
  // If only spaces are left, find gives npos and the whole rest is dropped.
  rest.remove_prefix(k == std::string_view::npos ? rest.size() : k);
}

// "a=b;c" -> {a: b, c: ""}. Values stay escaped as sent; a repeated name keeps the later value.
std::map<std::string, std::string> parseTags(std::string_view section) {
  std::map<std::string, std::string> tags;
  while (true) {
    const std::size_t semi = section.find(';');
    const std::string_view piece = section.substr(0, semi);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos)
      tags.insert_or_assign(std::string(piece), std::string());
    else
      tags.insert_or_assign(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
    if (semi == std::string_view::npos) break;
    section.remove_prefix(semi + 1);
  }
  return tags;
}

// nick!user@host; everything after the first "@" is the host, so "!" only counts before it.
void splitPrefix(std::string_view prefix, Msg& m) {
  // For example, "a!b@c!d" gives Nick a, User b and Host c!d.
  if (const std::size_t at = prefix.find('@'); at != std::string_view::npos) {
    m.Host = prefix.substr(at + 1);
    prefix = prefix.substr(0, at);
  }
  if (const std::size_t bang = prefix.find('!'); bang != std::string_view::npos) {
    m.User = prefix.substr(bang + 1);
    prefix = prefix.substr(0, bang);
  }
  m.Nick = prefix;
}

}  // namespace

const std::string& Msg::Arg(std::size_t i) const {
  return i < Params.size() ? Params[i] : emptyText();
}

const std::string& Msg::Last() const { return Params.empty() ? emptyText() : Params.back(); }

Msg parseMsg(std::string_view line) {
  Msg m;
  std::string_view rest = line;

  if (rest.starts_with('@')) {
    const std::size_t sp = rest.find(' ');
    if (sp == std::string_view::npos) return Msg{};  // tags and nothing else
    // The range skips the leading "@", so "@a=b x" gives the section "a=b".
    m.Tags = parseTags(rest.substr(1, sp - 1));
    rest.remove_prefix(sp + 1);
    skipSpaces(rest);
  }

  if (rest.starts_with(':')) {
    const std::size_t sp = rest.find(' ');
    // A prefix with nothing after it sets Prefix but leaves Nick, User, Host and Cmd empty.
    if (sp == std::string_view::npos) {
      m.Prefix = rest.substr(1);
      return m;
    }
    m.Prefix = rest.substr(1, sp - 1);
    splitPrefix(m.Prefix, m);
    rest.remove_prefix(sp + 1);
  }

  while (true) {
    skipSpaces(rest);  // runs of spaces never make empty parameters
    if (rest.empty()) break;
    if (rest.front() == ':') {
      // A trailing parameter keeps its spaces and may be empty, so "X :" gives one empty
      // parameter.
      m.Params.emplace_back(rest.substr(1));
      break;
    }
    const std::size_t sp = rest.find(' ');
    m.Params.emplace_back(rest.substr(0, sp));
    if (sp == std::string_view::npos) break;
    rest.remove_prefix(sp + 1);
  }

  if (!m.Params.empty()) {
    // The first word becomes Cmd and leaves Params, so "privmsg #c :hi" gives Cmd PRIVMSG and
    // Params {#c, hi}.
    m.Cmd = upper(m.Params.front());
    m.Params.erase(m.Params.begin());
  }
  return m;
}

}  // namespace vesk::irc
