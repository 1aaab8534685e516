/*
 * Parses and expands user aliases stored as lines of text. eachLine splits the text at newlines,
 * and parseLine turns one line into a name and a body, both views into that text. findAlias and
 * aliasLines scan every line. expandAlias makes a single pass over a body, splitting it at "|" and
 * replacing each "$" variable that variableAt recognises from AliasVars.
 */
#include "commands/alias.h"

#include <array>

#include "base/case_map.h"
#include "base/text.h"

namespace vesk::commands {

namespace {


bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct AliasLine {
  std::string_view name, body;
};

std::optional<AliasLine> parseLine(std::string_view line) {
  line = trimSpace(line);
  // Lines beginning with ";" or "#" are comments.
  if (line.empty() || line[0] == ';' || line[0] == '#') return std::nullopt;
  AliasLine a;
  const size_t eq = line.find('=');
  // The "=" form applies only when what precedes "=" is one word, so "say x=1" splits at the blank
  // into name "say" and body "x=1".
  if (eq != std::string_view::npos && eq > 0 &&
      trimSpace(line.substr(0, eq)).find_first_of(" \t") == std::string_view::npos) {
    a.name = line.substr(0, eq);
    a.body = line.substr(eq + 1);
  } else {
    const size_t blank = line.find_first_of(" \t");
    // With no blank the whole line is the name and the body is empty.
    a.name = line.substr(0, blank);
    a.body = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  }
  a.name = trimSpace(a.name);
  // One leading "/" is dropped, so "/hi" and "hi" name the same alias.
  if (!a.name.empty() && a.name[0] == '/') a.name.remove_prefix(1);
  a.body = trimSpace(a.body);
  return a;
}

template <typename Fn>
void eachLine(std::string_view text, Fn fn) {
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    // A last line without a newline is still passed, and a trailing newline adds no empty line
    // because the loop stops once the text is empty.
    fn(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

std::string joinFrom(const std::vector<std::string>& words, size_t from) {
  std::string out;
  for (size_t i = from; i < words.size(); ++i) {
    if (i > from) out += ' ';
    out += words[i];
  }
  return out;
}

// The value of the variable at text[pos] (just after "$") and its length, if one starts there.
std::optional<std::pair<std::string, size_t>> variableAt(std::string_view text, size_t pos, const AliasVars& v) {
  size_t end = pos;
  while (end < text.size() && isDigit(text[end])) ++end;
  if (end > pos) {
    const std::string digits(text.substr(pos, end - pos));
    const bool range = end < text.size() && text[end] == '-';
    // More digits than any word count: nothing, like a number past the last word.
    const size_t n = digits.size() > 6 ? 0 : std::stoul(digits);
    std::string value;
    // Example with words {"a","b","c"}: "$2" gives "b" with length 1, "$2-" gives "b c" with
    // length 2, and "$0" or "$5" gives an empty value.
    if (n >= 1 && n <= v.words.size()) value = range ? joinFrom(v.words, n - 1) : v.words[n - 1];
    return std::make_pair(value, end - pos + (range ? 1 : 0));
  }
  const std::array<std::pair<std::string_view, const std::string*>, 6> names{{
      {"chan", &v.chan}, {"me", &v.me}, {"network", &v.network},
      {"server", &v.server}, {"time", &v.time}, {"date", &v.date},
  }};
  // Names are matched as prefixes, so "$channel" takes "chan" and leaves "nel" as text.
  for (const auto& [name, value] : names)
    if (text.substr(pos, name.size()) == name) return std::make_pair(*value, name.size());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> findAlias(std::string_view aliasText, std::string_view name) {
  std::optional<std::string> found;
  eachLine(aliasText, [&](std::string_view line) {
    if (found) return;
    auto a = parseLine(line);
    // Only the alias name is lowered, so the caller must pass `name` in lower case; the first
    // matching line wins.
    if (a && plainLower(a->name) == name) found = std::string(a->body);
  });
  return found;
}

std::vector<std::string> aliasLines(std::string_view aliasText) {
  std::vector<std::string> out;
  eachLine(aliasText, [&](std::string_view line) {
    line = trimSpace(line);
    if (line.empty()) return;
    // Comment lines beginning ";" or "#" are listed too, unlike in findAlias.
    if (line[0] == '/') line.remove_prefix(1);
    out.emplace_back(line);
  });
  return out;
}

std::vector<std::string> expandAlias(std::string_view body, const AliasVars& vars) {
  std::vector<std::string> pieces;
  std::string piece;
  auto finish = [&] {
    std::string_view t = trimSpace(piece);
    if (!t.empty()) pieces.emplace_back(t);
    piece.clear();
  };
  for (size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == '|') {
      finish();
      ++i;
      continue;
    }
    if (c == '$') {
      // With no variable at that point, the "$" falls through and is copied as an ordinary
      // character.
      if (auto v = variableAt(body, i + 1, vars)) {
        piece += v->first;
        i += 1 + v->second;
        continue;
      }
    }
    piece += c;
    ++i;
  }
  // Example: "join $1 | msg $1 hi" with words {"#x"} gives "join #x" and "msg #x hi".
  finish();
  return pieces;
}

}  // namespace vesk::commands
