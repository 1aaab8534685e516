// The pure forms of DCC: request words, addresses, quoting, dangerous names, safe and unique
// file names, byte counts, tokens and ids.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "dcc/dcc.h"
#include "dcc/negotiate.h"
#include "dcc/peer_rules.h"
#include "dcc/transfer.h"
#include "support/temp_dir.h"

namespace vesk::test {
namespace {

using Strings = std::vector<std::string>;

TEST(DccText, SplitWords) {
  struct Case {
    std::string text;
    Strings want;
  };
  const Case cases[] = {
      {"SEND file.zip 3232235530 5000 1024", {"SEND", "file.zip", "3232235530", "5000", "1024"}},
      {"SEND \"my file.txt\" 3232235530 5000 1024", {"SEND", "my file.txt", "3232235530", "5000", "1024"}},
      {"  SEND   a   1  2 ", {"SEND", "a", "1", "2"}},
      {"SEND \"unterminated name 1 2", {"SEND", "unterminated name 1 2"}},
      {"SEND \"\" 1 2", {"SEND", "", "1", "2"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    EXPECT_EQ(dcc::splitDCC(tc.text), tc.want);
  }
}

// joinUnquotedName rewrites already split words in place, gluing the name's words back together
// with single spaces so the address, port, size and token that follow keep their places: the seven
// words "SEND pas sive.bin ..." become six and "a b c" is rebuilt whole. Lists whose fields
// already line up are left unchanged.
TEST(DccText, UnquotedNamesWithBlanksAreJoined) {
  struct Case {
    Strings words, want;
  };
  const Case cases[] = {
      // irssi's reply to a passive offer of "pas sive.bin".
      {{"SEND", "pas", "sive.bin", "2130706433", "36253", "3000000", "424242"},
       {"SEND", "pas sive.bin", "2130706433", "36253", "3000000", "424242"}},
      {{"SEND", "a", "b", "c", "::1", "5000", "10"}, {"SEND", "a b c", "::1", "5000", "10"}},
      {{"SEND", "file.zip", "0", "0", "2048", "123456"}, {"SEND", "file.zip", "0", "0", "2048", "123456"}},
      {{"SEND", "my file.txt", "3232235530", "5000"}, {"SEND", "my file.txt", "3232235530", "5000"}},
      // Four words are a name, an address and a port already, whatever they read as.
      {{"SEND", "x", "y", "z"}, {"SEND", "x", "y", "z"}},
  };
  // Each case is taken by value because joinUnquotedName changes the vector it is given.
  for (auto tc : cases) {
    dcc::joinUnquotedName(tc.words);
    EXPECT_EQ(tc.words, tc.want);
  }
}

// dccParseIP turns a decimal word of up to 32 bits into dotted form: 3232235530 = 192*2^24 +
// 168*2^16 + 0*2^8 + 10 gives 192.168.0.10. 4294967296 is 2^32, one past the range, so it comes
// back as typed. IPv6 comes back in lower-case canonical form and host names come back unchanged.
TEST(DccText, ParseAndFormatAddresses) {
  struct Case {
    std::string word, parsed;
  };
  const Case parse[] = {
      {"3232235530", "192.168.0.10"},
      {"167772165", "10.0.0.5"},
      {"0", "0.0.0.0"},
      {"4294967295", "255.255.255.255"},
      {"4294967296", "4294967296"},  // past 32 bits: not an address, passed on
      {"10.0.0.5", "10.0.0.5"},
      {"::1", "::1"},
      {"2001:DB8::1", "2001:db8::1"},
      {"host.example", "host.example"},
  };
  for (const auto& tc : parse) {
    SCOPED_TRACE(tc.word);
    EXPECT_EQ(dcc::dccParseIP(tc.word), tc.parsed);
  }
  // dccFormatIP goes the other way for outgoing offers. An IPv4 address becomes its decimal word,
  // also when written as the IPv4-mapped "::ffff:" form, while real IPv6 addresses and host names
  // go out unchanged.
  const Case format[] = {
      {"10.0.0.5", "167772165"},
      {"192.168.0.10", "3232235530"},
      {"::ffff:10.0.0.5", "167772165"},
      {"::1", "::1"},
      {"2001:db8::1", "2001:db8::1"},
      {"my.host.example", "my.host.example"},
  };
  for (const auto& tc : format) {
    SCOPED_TRACE(tc.word);
    EXPECT_EQ(dcc::dccFormatIP(tc.word), tc.parsed);
  }
}

// A name holding a blank or a double quote is wrapped in double quotes, and any inner double quote
// becomes a single quote. This way splitDCC can never end the quoted word early when it reads it
// back.
TEST(DccText, QuoteNames) {
  EXPECT_EQ(dcc::dccQuote("plain.txt"), "plain.txt");
  EXPECT_EQ(dcc::dccQuote("two words.txt"), "\"two words.txt\"");
  EXPECT_EQ(dcc::dccQuote("say \"hi\".txt"), "\"say 'hi'.txt\"");
  EXPECT_EQ(dcc::dccQuote("a\"b"), "\"a'b\"");
}

// Judging by the cases, only the extension of the final path part counts, in any letter case:
// "dir.exe/file" and "dir.exe\\file" are harmless because ".exe" belongs to a folder there, and
// "x.jsx" does not match ".js".
TEST(DccText, DangerousNames) {
  struct Case {
    std::string name;
    bool want;
  };
  const Case cases[] = {
      {"photo.JPG.EXE", true}, {"setup.exe", true},      {"run.BAT", true},     {"x.ps1", true},
      {"lib.dll", true},       {"a.reg", true},          {"s.js", true},        {"archive.tar.gz", false},
      {"README", false},       {"notes.txt", false},     {"dir.exe\\file", false},
      {"dir.exe/file", false}, {"x.jsx", false},         {"", false},
      // Other types Windows runs or opens as programs.
      {"a.VBE", true}, {"a.wsh", true}, {"a.cpl", true}, {"a.msc", true}, {"link.url", true}, {"x.scf", true},
      {"help.chm", true}, {"app.appref-ms", true}, {"s.settingcontent-ms", true}, {"disk.iso", true},
      {"page.html", true}, {"page.htm", true}, {"photo.jpg", false}, {"song.mp3", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(dcc::isDangerous(tc.name), tc.want);
  }
}

// parseDecimal accepts plain digits only, up to and including max. Signs, exponents and empty text
// are refused, and one above max (65536 for 65535, 2^64 for UINT64_MAX) is refused rather than
// wrapped. The 21-digit case is refused although its value is 1, since no uint64_t needs more than
// 20 digits.
TEST(DccText, BoundedNumbers) {
  struct Case {
    std::string text;
    uint64_t max;
    std::optional<uint64_t> want;
  };
  const Case cases[] = {
      {"0", 65535, 0},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {"9223372036854775808", INT64_MAX, std::nullopt},
      {"9999999999999999999", INT64_MAX, std::nullopt},  // 19 digits: overflowed before
      {"18446744073709551615", UINT64_MAX, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, std::nullopt},
      {"000000000000000000001", UINT64_MAX, std::nullopt},  // longer than any value
      {"", 10, std::nullopt},
      {"-1", 10, std::nullopt},
      {"1e3", 5000, std::nullopt},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.text);
    EXPECT_EQ(dcc::parseDecimal(tc.text, tc.max), tc.want);
  }
}

// mayDialUnasked decides whether an offered address and port may be dialled before the user
// accepts. Public addresses on ports above 1023 pass. The tested ports up to 1023, unspecified,
// private, shared, link-local, multicast and broadcast addresses, and unparsable text are refused.
// Loopback passes only when the IRC connection itself runs over loopback.
TEST(DccText, WhichPeersAreDialledUnasked) {
  struct Case {
    std::string ip;
    int port;
    bool overLoopback, want;
  };
  const Case cases[] = {
      {"203.0.113.9", 5000, false, true},
      {"2001:db8::1", 5000, false, true},
      {"203.0.113.9", 1023, false, false},  // privileged ports: mail, POP, ...
      {"203.0.113.9", 25, true, false},
      {"203.0.113.9", 0, false, false},
      {"127.0.0.1", 5000, false, false},
      {"127.0.0.1", 5000, true, true},  // a local server's peers are local
      {"127.0.0.1", 110, true, false},
      {"::1", 5000, false, false},
      {"::ffff:127.0.0.1", 5000, false, false},
      {"0.0.0.0", 5000, false, false},
      {"0.0.0.0", 5000, true, false},
      {"::", 5000, true, false},
      {"10.1.2.3", 5000, false, false},
      {"172.16.0.1", 5000, false, false},
      {"192.168.1.1", 5000, false, false},
      {"169.254.169.254", 5000, false, false},
      {"100.64.0.1", 5000, false, false},
      {"224.0.0.1", 5000, false, false},
      {"255.255.255.255", 5000, false, false},
      {"fe80::1", 5000, false, false},
      {"fd00::1", 5000, false, false},
      {"not-an-address", 5000, false, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.ip + " " + std::to_string(tc.port));
    EXPECT_EQ(dcc::mayDialUnasked(tc.ip, tc.port, tc.overLoopback), tc.want);
  }
}

// safeFileName keeps only the last path part, whether slashes, backslashes or a drive prefix mark
// it. It turns forbidden and control characters into '_', drops marks that reorder text, and trims
// blanks and dots at both ends. It puts '_' before reserved device names with or without an
// extension, and falls back to "file" when nothing but dots, slashes or a lone '_' is left.
TEST(DccText, SafeFileNames) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"../../evil.bat", "evil.bat"},
      {"C:\\temp\\a?b.txt", "a_b.txt"},
      {"..", "file"},
      {"...", "file"},
      {"", "file"},
      {"///", "file"},
      {"dir/", "dir"},
      {"  .hidden. ", "hidden"},
      {"a<b>c|d\"e*f.txt", "a_b_c_d_e_f.txt"},
      {std::string("tab\there\x01.txt"), "tab_here_.txt"},
      {"D:name.txt", "name.txt"},
      // Alternate streams and devices never reach the file system as such.
      {"file.txt:secret", "file.txt_secret"},
      // Marks that reorder text on screen are dropped: this is an .exe, not a .jpg.
      {"photo\u202Egpj.exe", "photogpj.exe"},
      {"\u2066a\u2069\u200Fb\u061C.txt", "ab.txt"},
      {"na\u00efve caf\u00e9.txt", "na\u00efve caf\u00e9.txt"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"NUL.tar.gz", "_NUL.tar.gz"},
      {"com1", "_com1"},
      {"LPT9.log", "_LPT9.log"},
      {"aux ", "_aux"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"com10", "com10"},
      {"_", "file"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(dcc::safeFileName(tc.name), tc.want);
  }
}

// Names are capped at 150 bytes, and the cut is taken from the stem so a short extension survives.
// For example, 196 'n' plus ".txt" is 200 bytes, so 50 bytes go and 146 'n' stay before ".txt".
TEST(DccText, LongNamesKeepTheirExtension) {
  const std::string name = std::string(196, 'n') + ".txt";
  const std::string got = dcc::safeFileName(name);
  EXPECT_EQ(got, std::string(146, 'n') + ".txt");
  EXPECT_EQ(dcc::safeFileName(std::string(200, 'x')), std::string(150, 'x'));
  EXPECT_EQ(dcc::safeFileName(std::string(150, 'x')), std::string(150, 'x'));
  // The cut never splits a character: "é" is two bytes.
  std::string wide;
  // 100 two-byte characters plus ".txt" make 204 bytes. The cut must land between characters, so
  // the stem kept before ".txt" has an even length.
  for (int i = 0; i < 100; ++i) wide += "\xc3\xa9";
  const std::string cut = dcc::safeFileName(wide + ".txt");
  EXPECT_LE(cut.size(), 150u);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".txt");
  EXPECT_EQ((cut.size() - 4) % 2, 0u);
  // An extension too long to keep whole is cut with the rest.
  EXPECT_EQ(dcc::safeFileName("a." + std::string(200, 'e')).size(), 150u);
}

// Each call claims the path it returns. The second call for report.pdf skips "report (1).pdf"
// although the test never wrote it, and the second call for "noext" gets "noext (1)" after the
// first got the bare name.
TEST(DccText, UniquePathsNeverOverwrite) {
  TempDir dir;
  {
    // The temporary stream is flushed and closed at the end of this statement, so the file exists
    // with its content before uniquePath looks.
    std::ofstream(dir.path() / "report.pdf") << "first";
  }
  auto a = dcc::uniquePath(dir.path(), "report.pdf");
  EXPECT_EQ(a.error, "");
  EXPECT_EQ(a.path, dir.path() / "report (1).pdf");
  auto b = dcc::uniquePath(dir.path(), "report.pdf");
  EXPECT_EQ(b.path, dir.path() / "report (2).pdf");
  auto c = dcc::uniquePath(dir.path(), "noext");
  EXPECT_EQ(c.path, dir.path() / "noext");
  EXPECT_EQ(dcc::uniquePath(dir.path(), "noext").path, dir.path() / "noext (1)");
  // Reading the original back shows that no call replaced or truncated the existing file.
  std::ifstream in(dir.path() / "report.pdf");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "first");
  // A folder that cannot hold files ends the search with an error instead of looping.
  auto missing = dcc::uniquePath(dir.path() / "missing", "x.txt");
  EXPECT_NE(missing.error, "");
}

// fmtBytes steps by 1024, with one decimal for KB and MB and two for GB. For example, 1048576 +
// 524288 bytes is 1.5 * 1048576, shown as "1.5 MB", and five GB plus one byte still rounds to
// "5.00 GB". Counts below 1024, negative ones included, print as whole bytes.
TEST(DccText, ByteCounts) {
  struct Case {
    int64_t n;
    std::string want;
  };
  const Case cases[] = {
      {0, "0 B"},
      {-1, "-1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1048576 + 524288, "1.5 MB"},
      {2 * 1073741824LL, "2.00 GB"},
      {5LL * 1073741824LL + 1, "5.00 GB"},
  };
  for (const auto& tc : cases) EXPECT_EQ(dcc::fmtBytes(tc.n), tc.want) << tc.n;
}

// Fifty draws check the shape only: a token is six digits without a leading zero, from 100000 to
// 999999, and an id is twelve lower-case hex digits.
TEST(DccText, TokensAndIds) {
  const std::regex token("[1-9][0-9]{5}"), id("[0-9a-f]{12}");
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(std::regex_match(dcc::randToken(), token));
    EXPECT_TRUE(std::regex_match(dcc::randID(), id));
  }
}

}  // namespace
}  // namespace vesk::test
