/*
 * Case-maps UTF-8 with 128-entry ASCII tables built at compile time and, past ASCII, a table of
 * case runs searched by binary search. lower() adds the IRC bracket mapping on top of plain
 * lower-casing. A whole-word search bounded by nick characters and an anchored wildcard matcher
 * build on this folding.
 */
#include "base/case_map.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/case_table.h"
#include "base/utf8.h"

namespace vesk {

namespace {

constexpr std::array<char, 128> makeIrcLower() {
  std::array<char, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // Letters are already lowered above; these four extra pairs make bracket characters equal in IRC
  // names, e.g. "[a]" and "{A}" both fold to "{a}".
  t['['] = '{';
  t[']'] = '}';
  t['\\'] = '|';
  t['~'] = '^';
  return t;
}

constexpr std::array<char, 128> makeAsciiUpper() {
  std::array<char, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return t;
}

constexpr std::array<char, 128> makeAsciiLower() {
  std::array<char, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return t;
}

constexpr auto kIrcLower = makeIrcLower();
constexpr auto kAsciiUpper = makeAsciiUpper();
constexpr auto kAsciiLower = makeAsciiLower();

enum class Case { Lower, Upper };

// Our own table rather than the C library's: its mappings depend on which locales a machine
// has, and window keys must not.
char32_t mapCodePoint(char32_t cp, Case which) {
  const auto runs = which == Case::Lower ? lowerRuns() : upperRuns();
  // Finds the last run whose first code point is at or below cp; the runs must be sorted by first
  // for upper_bound to find it.
  const auto after = std::upper_bound(runs.begin(), runs.end(), cp,
                                      [](char32_t c, const CaseRun& r) { return c < r.first; });
  if (after == runs.begin()) return cp;
  const CaseRun& run = *(after - 1);
  // A run covers first..last in steps of stride, so with stride 2 only every other code point in
  // it maps; the rest pass through unchanged.
  if (cp > run.last || (cp - run.first) % run.stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + run.delta);
}

// Maps s[from..] into out, which already holds the mapped s[0..from).
void mapRest(std::string_view s, std::size_t from, std::string& out, Case which,
             const std::array<char, 128>& ascii) {
  std::size_t i = from;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(ascii[c]);
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = decodeUtf8(s.substr(i), cp);
    // Ill-formed UTF-8: the single byte is copied as is and decoding resumes at the next byte.
    if (len == 0) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    const char32_t mapped = mapCodePoint(cp, which);
    // A non-ASCII code point can map into ASCII; such a result goes through the same table as
    // plain ASCII input.
    if (mapped < 0x80)
      out.push_back(ascii[mapped]);
    else
      appendUtf8(out, mapped);
    i += len;
  }
}

std::string mapCase(std::string_view s, Case which, const std::array<char, 128>& ascii) {
  // Member-list keys are nearly always ASCII: map byte by byte until the first non-ASCII byte.
  std::string out(s.size(), '\0');
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) break;
    out[i] = ascii[c];
  }
  if (i == s.size()) return out;
  // Drops the unfilled tail; mapping can change the byte length, so the rest is appended rather
  // than written in place.
  out.resize(i);
  mapRest(s, i, out, which, ascii);
  return out;
}

}  // namespace

std::string lower(std::string_view s) { return mapCase(s, Case::Lower, kIrcLower); }

std::string plainLower(std::string_view s) { return mapCase(s, Case::Lower, kAsciiLower); }

std::string upper(std::string_view s) { return mapCase(s, Case::Upper, kAsciiUpper); }

bool isNickChar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '[': case ']': case '\\': case '`': case '_':
    case '^': case '{': case '|': case '}': case '-':
      return true;
    default:
      return false;
  }
}

bool containsWord(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t pos = text.find(word); pos != std::string_view::npos;
       pos = text.find(word, pos + 1)) {
    const std::size_t end = pos + word.size();
    // Every occurrence is tried, overlapping ones too: for "ab" in "xab ab" the first is rejected
    // because x is a nick character, and the one at 4 matches.
    const bool startOk = pos == 0 || !isNickChar(static_cast<unsigned char>(text[pos - 1]));
    const bool endOk = end >= text.size() || !isNickChar(static_cast<unsigned char>(text[end]));
    if (startOk && endOk) return true;
  }
  return false;
}

bool wildMatch(std::string_view pattern, std::string_view text) {
  const std::string p = lower(pattern);
  const std::string t = lower(text);
  constexpr std::size_t none = std::string::npos;
  std::size_t pi = 0, ti = 0;
  std::size_t star = none;  // position of the most recent "*" in p
  std::size_t mark = 0;     // where in t that star's run currently ends
  while (true) {
    // A star records its own position and where in t its run begins, empty at first.
    if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ti;
      continue;
    }
    if (pi < p.size() && ti < t.size() && (p[pi] == '?' || p[pi] == t[ti])) {
      ++pi;
      ++ti;
      continue;
    }
    if (pi == p.size() && ti == t.size()) return true;
    // Mismatch: let the last star absorb one more byte, if there is one left.
    if (star == none || mark >= t.size()) return false;
    // Backtracks: the latest star now covers one more byte of t, and matching resumes just after
    // it. For "*b" against "ab", 'b' fails on 'a', mark becomes 1, and 'b' then matches to the
    // end.
    ti = ++mark;
    pi = star + 1;
  }
}

}  // namespace vesk
