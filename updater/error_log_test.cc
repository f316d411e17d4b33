/*
 * Exercises the log through real files in a scratch folder, opening a second TSaveErrorLog on the
 * same path to prove that lines come back from disk. The first test fixes the clock to compare
 * whole lines; the second leaves it alone and skips the stamp.
 */
#include "updater/error_log.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"
#include "updater/texts.h"

namespace tidewell {
namespace {

TEST(ErrorLog, KeepsEarlierLinesAndJoinsEveryBlankWithUnderscores) {
  plat::ScratchDir scratch;
  const std::string path = scratch / "exe/Update/ErrorLog.log";
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 4 is May.
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 6;
  tm.tm_hour = 7;
  tm.tm_min = 8;
  tm.tm_sec = 9;
  // A negative value lets mktime work out daylight saving itself, so the local hour stays 7 in
  // whatever zone the test runs.
  tm.tm_isdst = -1;
  plat::FixWallTime(std::chrono::system_clock::from_time_t(mktime(&tm)));
  {
    TSaveErrorLog log(path);  // creates the folder and an empty file
    std::string text;
    ASSERT_TRUE(plat::ReadFile(path, text));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(log.WriteLog("Error", "my file.dll", "my file.dll" + text::Ansi(text::kNotValid)));
  }
  TSaveErrorLog again(path);
  ASSERT_TRUE(again.WriteLog("Success", "", text::Ansi(text::kCompleted)));
  plat::ResetClock();
  std::string text;
  ASSERT_TRUE(plat::ReadFile(path, text));
  EXPECT_EQ(plat::AnsiToUtf8(text),
            "2024-05-06_07:08:09/Error/my_file.dll/my_file.dll_는_유효한_파일이_아닙니다.\r\n"
            "2024-05-06_07:08:09/Success//업데이트_완료\r\n");
  // One line was loaded and one added by this object.
  EXPECT_EQ(again.lines().size(), 2u);
}

TEST(ErrorLog, NamesAndTextsCannotBreakTheLineOrItsFields) {
  plat::ScratchDir scratch;
  const std::string path = scratch / "Update/ErrorLog.log";
  // The NUL case gives its length, 7, to keep the bytes after the NUL. In the third, '%' is
  // escaped in the name but not in the text.
  const struct {
    std::string file, text, logged;  // the line after its time stamp
  } cases[] = {
      {"../up.dll", "x", "/Error/..%2Fup.dll/x"},
      {std::string("a\0b.dll", 7), "x", "/Error/a%00b.dll/x"},
      {"50%.txt", "50%", "/Error/50%25.txt/50%"},
      {"a.dll", "two\r\nlines", "/Error/a.dll/two%0D%0Alines"},
  };
  TSaveErrorLog log(path);
  for (const auto& c : cases) ASSERT_TRUE(log.WriteLog("Error", c.file, c.text));
  TSaveErrorLog again(path);
  ASSERT_EQ(again.lines().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The stamp "YYYY-MM-DD_HH:NN:SS" takes 19 characters, so the rest starts at the first '/'.
    EXPECT_EQ(again.lines()[i].substr(19), cases[i].logged);
  }
}

}  // namespace
}  // namespace tidewell
