/*
 * Upgrades a configuration read from disk, in place. migrateConfig runs the popup steps in version
 * order, so a file at version 0 or 1 first has each menu rebuilt by migrateMenu and then gains the
 * DCC submenu, while a file at 2 gets only the second step. Menu comparisons go through trimSpace,
 * which strips ASCII and multi-byte UTF-8 spaces from both ends. The later steps reset an old
 * highlight colour, drop scripts by SHA-256 digest, normalise script languages and refill an empty
 * upload address or a tiny font.
 */
#include "config/migrate.h"

#include <algorithm>

#include <openssl/evp.h>

#include "config/defaults.h"

namespace vesk::config {
namespace {

// Byte length of the white-space character starting at s[0], or 0.
std::size_t spaceAtFront(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  switch (b(0)) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return 1;
    case 0xC2:  // U+0085, U+00A0
      return s.size() >= 2 && (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;
    case 0xE1:  // U+1680
      return s.size() >= 3 && b(1) == 0x9A && b(2) == 0x80 ? 3 : 0;
    case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
      if (s.size() < 3) return 0;
      // Third bytes 0x80 to 0x8A are U+2000 to U+200A; A8, A9 and AF are U+2028, U+2029 and
      // U+202F.
      if (b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) &&
          b(2) >= 0x80)
        return 3;
      return b(1) == 0x81 && b(2) == 0x9F ? 3 : 0;
    case 0xE3:  // U+3000
      return s.size() >= 3 && b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

// Byte length of the white-space character ending the text, or 0.
std::size_t spaceAtBack(std::string_view s) {
  // Tries 1-, 2- and 3-byte tails, accepting one only when spaceAtFront reads exactly that many
  // bytes. For text ending in C2 A0, the 1-byte tail A0 reads 0 and the 2-byte tail reads 2, so 2
  // is returned.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len)
    if (spaceAtFront(s.substr(s.size() - len)) == len) return len;
  return 0;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto fold = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return fold(x) == fold(y);
  });
}

std::string migrateMenu(const std::string& stored, const std::string& current,
                        const std::string& v1) {
  // Anything else becomes current, a "-" line, then every stored line except the two old upload
  // entries. For example, "A\nShare a file...:/upload\nB" yields current + "\n-\nA\nB".
  const std::string_view t = trimSpace(stored);
  // A menu equal to today's default is taken as untouched too, so that a file without menus
  // keeps the defaults instead of listing them twice.
  if (t.empty() || t == trimSpace(v1) || t == trimSpace(current)) return current;
  std::string out = current + "\n-\n";
  bool first = true;
  std::size_t pos = 0;
  // pos <= t.size() lets the text after the last LF count as a line. Kept lines keep their own
  // spacing; only the upload check trims.
  while (pos <= t.size()) {
    std::size_t nl = t.find('\n', pos);
    if (nl == std::string_view::npos) nl = t.size();
    const std::string_view line = t.substr(pos, nl - pos);
    const std::string_view bare = trimSpace(line);
    if (bare != "Share a file...:/upload" && bare != "Send a file...:/upload") {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    pos = nl + 1;
  }
  return out;
}

void addDccSubmenu(std::string& menu) {
  static constexpr std::string_view kWhois = "Whois:/whois $1";
  static constexpr std::string_view kWithDcc =
      "Whois:/whois $1\nDCC\n.Send a file...:/dcc send $1\n.Direct chat:/dcc chat $1";
  // Any "/dcc " anywhere leaves the menu alone. Otherwise only the first Whois line is expanded,
  // and a menu without one stays as it is.
  if (menu.find("/dcc ") != std::string::npos) return;
  if (auto at = menu.find(kWhois); at != std::string::npos)
    menu.replace(at, kWhois.size(), kWithDcc);
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (std::size_t n = spaceAtFront(s)) s.remove_prefix(n);
  while (std::size_t n = spaceAtBack(s)) s.remove_suffix(n);
  return s;
}

void migratePopups(Popups& p) {
  const Popups d = defaultPopups();
  const Popups o = version1Popups();
  p.Nicklist = migrateMenu(p.Nicklist, d.Nicklist, o.Nicklist);
  p.Channel = migrateMenu(p.Channel, d.Channel, o.Channel);
  p.Query = migrateMenu(p.Query, d.Query, o.Query);
  p.Status = migrateMenu(p.Status, d.Status, o.Status);
}

void addDccSubmenus(Popups& p) {
  addDccSubmenu(p.Nicklist);
  addDccSubmenu(p.Query);
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // On failure the result is empty, which never equals a 64-digit digest.
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0x0F];
  }
  return out;
}

void dropRetiredScripts(std::vector<Script>& scripts, std::span<const std::string_view> digests) {
  if (digests.empty()) return;
  std::erase_if(scripts, [&](const Script& s) {
    const std::string d = sha256Hex(s.Code);
    return std::find(digests.begin(), digests.end(), d) != digests.end();
  });
}

void migrateConfig(Config& c) {
  Settings& s = c.settings;
  if (s.PopupsVersion < 2) {
    migratePopups(s.Popups);
    s.PopupsVersion = 2;
  }
  if (s.PopupsVersion < 3) {
    addDccSubmenus(s.Popups);
    s.PopupsVersion = 3;
  }
  // Compared ignoring ASCII case, so "#FFD54A" is replaced too.
  if (equalsIgnoringAsciiCase(s.HlColor, "#ffd54a")) s.HlColor = "#e8336b";
  dropRetiredScripts(s.Scripts, kRetiredScriptDigests);
  for (auto& script : s.Scripts)
    if (script.Lang != "js") script.Lang = "vesk";
  if (s.UploadURL.empty()) s.UploadURL = defaultUploadURL();
  if (s.FontSize < 8) s.FontSize = 14;
}

}  // namespace vesk::config
