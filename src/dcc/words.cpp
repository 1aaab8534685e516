// The text forms of DCC requests: words, addresses, quoted names, dangerous extensions.
#include <boost/asio/ip/address.hpp>

#include <array>
#include <cstdint>

#include "dcc/negotiate.h"
#include "base/case_map.h"
#include "dcc/peer_rules.h"

namespace vesk::dcc {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Splits on blanks. A word that begins with a quote runs to the next quote and is kept without the
// quotes, so `SEND "a b.txt" 1 2` gives SEND, a b.txt, 1, 2. A quote with no closing one takes the
// rest of the text, and "" gives an empty word.
std::vector<std::string> splitDCC(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i >= text.size()) break;
    if (text[i] == '"') {
      const size_t end = text.find('"', i + 1);
      if (end == std::string_view::npos) {
        out.emplace_back(text.substr(i + 1));
        break;
      }
      out.emplace_back(text.substr(i + 1, end - i - 1));
      // Skips the closing quote; text right after it starts a new word even without a blank.
      i = end + 1;
    } else {
      size_t end = i;
      while (end < text.size() && !isBlank(text[end])) ++end;
      out.emplace_back(text.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

void joinUnquotedName(std::vector<std::string>& w) {
  const auto isAddress = [](const std::string& word) {
    // A decimal number up to UINT32_MAX counts as an address, as well as any IPv4 or IPv6 text.
    if (parseDecimal(word, UINT32_MAX)) return true;
    error_code ec;
    asio::ip::make_address(word, ec);
    return !ec;
  };
  // SEND name address port [size [token]]: at most six words once the name is whole.
  while (w.size() > 4 && !isAddress(w[2])) {
    w[1] += ' ' + w[2];
    w.erase(w.begin() + 2);
  }
}

std::string dccParseIP(const std::string& word) {
  // The decimal form is turned into dotted text: 3232235777 gives 192.168.1.1. Other text is
  // returned in its parsed form, or unchanged when it does not parse.
  if (auto v = parseDecimal(word, UINT32_MAX)) return asio::ip::address_v4(static_cast<uint32_t>(*v)).to_string();
  error_code ec;
  auto a = asio::ip::make_address(word, ec);
  return ec ? word : a.to_string();
}

std::string dccFormatIP(const std::string& ip) {
  error_code ec;
  auto a = asio::ip::make_address(ip, ec);
  if (ec) return ip;
  if (a.is_v4()) return std::to_string(a.to_v4().to_uint());
  const auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return std::to_string(asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_uint());
  return v6.to_string();
}

std::string dccQuote(const std::string& name) {
  // Only a space or a quote needs quoting, so an empty name comes back empty and unquoted.
  if (name.find_first_of(" \"") == std::string::npos) return name;
  std::string q = name;
  for (char& ch : q)
    if (ch == '"') ch = '\'';
  return "\"" + q + "\"";
}

bool isDangerous(std::string_view name) {
  // What Windows runs, or opens as a program, when the file is double-clicked.
  static constexpr std::array<std::string_view, 35> kExt = {
      ".exe", ".bat", ".cmd", ".com", ".scr", ".pif", ".msi", ".msp", ".vbs", ".vbe", ".js", ".jse",
      ".wsf", ".wsh", ".ps1", ".psm1", ".lnk", ".hta", ".jar", ".dll", ".reg", ".cpl", ".msc", ".url",
      ".scf", ".chm", ".appref-ms", ".settingcontent-ms", ".iso", ".img", ".vhd", ".vhdx", ".html",
      ".htm", ".xll"};
  // The name is cut at the last '.', '/' or '\\'. If that character is a separator, the final
  // component has no dot and there is no extension, as in a.exe/b. Only the last extension counts:
  // a.txt.exe matches, a.exe.txt does not.
  const size_t at = name.find_last_of("./\\");
  if (at == std::string_view::npos || name[at] != '.') return false;
  const std::string ext = plainLower(name.substr(at));
  for (auto e : kExt)
    if (ext == e) return true;
  return false;
}

}  // namespace vesk::dcc
