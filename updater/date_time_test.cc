/*
 * Checks the date-time conversions and the file name rule against fixed values, so neither the
 * machine's clock nor its zone affects the outcome. Conversions are tested in both directions from
 * one table.
 */
#include "updater/date_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/file_names.h"

namespace tidewell {
namespace {

TEST(ModDateTime, OnlyTheFixedFormParses) {
  const TDateTime t{2024, 2, 29, 23, 59, 58};
  EXPECT_EQ(ParseModDateTime("2024-02-29 23:59:58"), t);
  EXPECT_EQ(FormatModDateTime(t), "2024-02-29 23:59:58");
  EXPECT_EQ(FormatMinutes(t), "202402292359");
  // Several of these have the right length of 19 and so reach the later checks; "2024-1-01
  // 10:00:000" fails only because position 7 holds no '-'.
  for (const char* bad :
       {"2024-02-29 23:59", "2024/02/29 23:59:58", "29-02-2024 23:59:58", "2023-02-29 10:00:00",
        "2024-13-01 10:00:00", "2024-01-01 24:00:00", " 2024-01-01 10:00:00",
        "2024-01-01 10:00:00 ", "2024-01-01T10:00:00", "2024-1-01 10:00:000", ""}) {
    EXPECT_FALSE(ParseModDateTime(bad)) << bad;
  }
}

TEST(FileTimes, ReadAsUtcPlusNineHoursAndBack) {
  struct Case {
    std::int64_t unix_seconds;
    TDateTime reads_as;
  } cases[] = {
      {0, {1970, 1, 1, 9, 0, 0}},
      {1700000000, {2023, 11, 15, 7, 13, 20}},
      {951836399, {2000, 2, 29, 23, 59, 59}},  // a leap day
      {951836400, {2000, 3, 1, 0, 0, 0}},
      {-9 * 3600 - 1, {1969, 12, 31, 23, 59, 59}},
  };
  // The last case becomes -1 after the shift, which exercises the borrow of a day for negative
  // times.
  for (const auto& c : cases) {
    EXPECT_EQ(FileTimeToDateTime(c.unix_seconds), c.reads_as) << c.unix_seconds;
    EXPECT_EQ(DateTimeToFileTime(c.reads_as), c.unix_seconds);
  }
}

TEST(FileNames, OnlyPlainNamesAreSafe) {
  for (const char* ok : {"a.dll", "Tidewell.ini", "my file.txt", "\xB0\xA1.txt"}) {
    EXPECT_TRUE(IsSafeFileName(ok)) << ok;
  }
  // The explicit length 3 keeps the NUL inside the string; a plain literal would end at "a".
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../a", "a/b", "a\\b",
                                                         "a..b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(IsSafeFileName(bad)) << bad;
  }
}

}  // namespace
}  // namespace tidewell
