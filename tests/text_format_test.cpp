/*
 * Table tests for the text helpers of vesk::irc: firstNonEmpty, fmtDuration, unixDate and
 * stripCodes. The UnixDateTest fixture switches TZ for each case and restores the previous value
 * afterwards. It calls tzset each time so the C library rereads the zone.
 */
#include "support/env_var.h"
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vesk::irc {
namespace {

TEST(FirstNonEmpty, SkipsBlankValuesAndTrims) {
  struct Case {
    std::vector<std::string> values;
    const char* want;
  };
  const Case cases[] = {
      {{"", "  ", " x ", "y"}, "x"},
      {{"a", "b"}, "a"},
      {{"\t\r\n ", "\tb c\n"}, "b c"},
      {{"", " "}, ""},
      {{}, ""},
  };
  // Values are trimmed of spaces, tabs, CR and LF. The first one that is non-empty after trimming
  // wins, and an all-blank or empty list gives an empty string.
  for (const auto& c : cases) EXPECT_EQ(firstNonEmpty(c.values), c.want);

  const std::string nick = "  ";
  EXPECT_EQ(firstNonEmpty({nick, "", " alt "}), "alt");
  EXPECT_EQ(firstNonEmpty({"", " "}), "");
}

TEST(FmtDuration, OmitsZeroUnitsExceptSeconds) {
  struct Case {
    std::int64_t seconds;
    const char* want;
  };
  const Case cases[] = {
      {3725, "1h 2m 5s"},
      {86400, "1d 0s"},
      {0, "0s"},
      {59, "59s"},
      {60, "1m 0s"},
      {3600, "1h 0s"},
      {90061, "1d 1h 1m 1s"},
      {86400 + 60, "1d 1m 0s"},
      {400LL * 86400 + 5, "400d 5s"},
  };
  // Example: 90061 = 86400 + 3600 + 60 + 1 gives 1d 1h 1m 1s, while 86400 + 60 drops the zero hour
  // but keeps 0s.
  for (const auto& c : cases) EXPECT_EQ(fmtDuration(c.seconds), c.want) << c.seconds;
}

// Sets TZ for one test and puts the previous value back.
class UnixDateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_)
      test::setEnv("TZ", saved_->c_str());
    else
      test::unsetEnv("TZ");
    // tzset makes local time follow the restored TZ; without it the next test would still format
    // in this test's zone.
    tzset();
  }
  static void useZone(const char* tz) {
    test::setEnv("TZ", tz);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(UnixDateTest, NonNumbersComeBackUnchanged) {
  const char* cases[] = {"soon", "", "12abc", "1.5", " 12", "12 ", "+", "-", "+-5", "0x10",
                         "99999999999999999999"};
  // Anything but an optional sign and digits is returned unchanged. That includes surrounding
  // spaces, a hex prefix and a number too large for 64 bits.
  for (const char* text : cases) EXPECT_EQ(unixDate(text), text);
}

TEST_F(UnixDateTest, FormatsLocalTime) {
  struct Case {
    const char* tz;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"UTC", "1709647629", "Tue Mar 5 14:07:09 2024"},
      {"UTC", "+1709647629", "Tue Mar 5 14:07:09 2024"},
      {"UTC", "0", "Thu Jan 1 00:00:00 1970"},
      {"UTC", "-1", "Wed Dec 31 23:59:59 1969"},
      {"UTC", "1700000000", "Tue Nov 14 22:13:20 2023"},
      {"JST-9", "1709647629", "Tue Mar 5 23:07:09 2024"},  // converted to the local zone
      {"EST5", "1709647629", "Tue Mar 5 09:07:09 2024"},
  };
  for (const auto& c : cases) {
    useZone(c.tz);
    // JST-9 is a POSIX TZ string for nine hours ahead of UTC, so 14:07:09 UTC reads 23:07:09; EST5
    // is five hours behind, giving 09:07:09.
    EXPECT_EQ(unixDate(c.text), c.want) << c.tz << " " << c.text;
  }
}

TEST(StripCodes, RemovesEveryFormattingCode) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Octal escapes take at most three digits, so \0034 is the colour code 003 followed by the
  // character 4.
  const Case cases[] = {
      {"a\002b", "ab"},
      {"a\017b", "ab"},
      {"a\021b", "ab"},
      {"a\026b", "ab"},
      {"a\035b", "ab"},
      {"a\036b", "ab"},
      {"a\037b", "ab"},
      {"\002\037bold under\017 plain", "bold under plain"},
      {"\003hi", "hi"},
      {"\0034red", "red"},
      {"\00304,12x", "x"},
      {"\0031,2x", "x"},
      {"\003123", "3"},         // at most two foreground digits
      {"\0031,234", "4"},       // at most two background digits
      {"\0034,x", ",x"},        // comma without digits stays
      {"\003,4x", ",4x"},       // comma needs a foreground colour first
      {"a\003", "a"},
      {"\004ff00AAtext", "text"},
      {"\004ff00aa,00FF00x", "x"},
      {"\004ff00a", "ff00a"},   // five hex digits are not a colour
      {"\004ff00aa,12x", ",12x"},
      {"\004GGGGGG", "GGGGGG"},
      {"\004", ""},
      {"\001ACTION waves\001", "\001ACTION waves\001"},  // CTCP delimiter is not formatting
      {"tab\there \x7F", "tab\there \x7F"},
      {"\0033caf\xC3\xA9\017 ok", "caf\xC3\xA9 ok"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stripCodes(c.in), c.want);
}

}  // namespace
}  // namespace vesk::irc
