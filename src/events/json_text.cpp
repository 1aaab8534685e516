/*
 * Writes a byte string into an output buffer as a quoted JSON string. Valid UTF-8 is scanned for
 * runs of bytes that need no escaping, each run is appended whole, and the byte that ends a run is
 * escaped. Text that is not valid UTF-8 goes through nlohmann::json instead.
 */
#include "events/json_text.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace vesk::events {

namespace {

// The characters the serializer writes as they are: everything but controls, '"' and '\'.
bool plain(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\'; }

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  // The library's replace mode puts a replacement character for each bad sequence, so the output
  // matches the serializer's for such text.
  if (!isValidUtf8(s)) {
    out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  static const char* kHex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size() && plain(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s, i, run - i);  // plain text goes in whole runs
    if (run == s.size()) break;
    const auto c = static_cast<unsigned char>(s[run]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    i = run + 1;
  }
  out += '"';
}

}  // namespace vesk::events
