// WHOIS and WHOWAS replies: each shows one "whois" line in the active window.
#include <charconv>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "irc/conn.h"
#include "irc/handlers.h"
#include "base/text.h"

namespace vesk::irc {

namespace {

constexpr int kLast = -1;  // stands for Last() in a row's parameter list

// A reply that only shows a line: the format's "%s" take these parameters in order.
struct WhoisRow {
  const char* format;
  std::vector<int> params;
};

// :srv 301 me nick :away text            :srv 311 me nick user host * :real name
// :srv 312 me nick server :server info   :srv 314 me nick user host * :real name
// :srv 319 me nick :@#chan +#other       :srv 330 me nick account :is logged in as
const std::unordered_map<std::string_view, WhoisRow> kRows = {
    {"301", {"%s is away: %s", {1, kLast}}},
    {"311", {"%s is %s@%s * %s", {1, 2, 3, kLast}}},
    {"312", {"%s using %s %s", {1, 2, kLast}}},
    {"314", {"%s was %s@%s * %s", {1, 2, 3, kLast}}},
    {"319", {"%s on %s", {1, kLast}}},
    {"330", {"%s is logged in as %s", {1, 2}}},
};

// The rest of the set show their parameters from p1 on.
constexpr const char* kPlain[] = {"276", "307", "310", "313", "318", "320",
                                  "335", "338", "369", "378", "379", "671"};

std::string fill(const WhoisRow& row, const Msg& m) {
  std::string out;
  auto arg = row.params.begin();
  for (const char* f = row.format; *f; ++f) {
    if (f[0] == '%' && f[1] == 's' && arg != row.params.end()) {
      out += *arg == kLast ? m.Last() : m.Arg(static_cast<size_t>(*arg));
      ++arg;
      ++f;
    } else {
      out.push_back(*f);
    }
  }
  return out;
}

void showRow(Conn& c, const Msg& m) { c.aline(LineKind::Whois, fill(kRows.at(m.Cmd), m)); }

void showPlain(Conn& c, const Msg& m) { c.aline(LineKind::Whois, joinFrom(m, 1)); }

// :srv 317 me nick <idle secs> [<signon unix time>] :seconds idle, signon time
void onIdle(Conn& c, const Msg& m) {
  std::string text = m.Arg(1) + " has been idle " + fmtDuration(decimalOrZero(m.Arg(2)));
  if (m.Params.size() > 4) text += ", signed on " + unixDate(m.Arg(3));
  c.aline(LineKind::Whois, text);
}

}  // namespace

void addWhoisHandlers(HandlerTable& t) {
  for (const auto& [code, row] : kRows) t.add(code, showRow, 1);
  for (const char* code : kPlain) t.add(code, showPlain);
  t.add("317", onIdle, 1);
}

}  // namespace vesk::irc
