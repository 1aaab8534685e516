// Feeds arbitrary bytes through the same steps a received server line takes (repair to UTF-8,
// split into lines, parse) and through the name rules applied to the parts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "irc/message.h"
#include "base/case_map.h"
#include "base/text.h"
#include "base/utf8.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool hasFormattingByte(std::string_view s) {
  return s.find_first_of("\002\003\004\017\021\026\035\036\037") != std::string_view::npos;
}

void fuzzLine(std::string_view line) {
  using namespace vesk;
  using namespace vesk::irc;
  const Msg m = parseMsg(line);
  check(m.Params.empty() || m.Last() == m.Params.back());
  check(m.Arg(m.Params.size()).empty());

  const std::string key = lower(m.Nick);
  check(isValidUtf8(key));

  // A text always matches itself as a mask: "*" and "?" can each stand for their own byte.
  check(wildMatch(line, line));
  check(wildMatch("*", line));
  const std::string mask = m.Arg(0).empty() ? std::string("*!*@*") : m.Arg(0);
  (void)wildMatch(mask, m.Prefix);
  (void)containsWord(lower(m.Last()), key.empty() ? std::string_view("x") : std::string_view(key));

  check(!hasFormattingByte(stripCodes(m.Last())));
  check(!hasFormattingByte(stripCodes(line)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text =
      vesk::toUtf8Lossless(std::string_view(reinterpret_cast<const char*>(data), size));
  check(vesk::isValidUtf8(text));

  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, cut);
    if (!line.empty()) fuzzLine(line);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return 0;
}
