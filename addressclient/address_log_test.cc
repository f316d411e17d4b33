#include "addressclient/address_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"

namespace adrona {
namespace {

// Code page text goes as it is; control bytes of the engine's or the host's
// texts are escaped, so that no text can end its line or forge another.
TEST(AddressLogTest, LinesAreStampedAndTheirControlBytesEscaped) {
  plat::ScratchDir dir;
  const AddressLog log(dir.path());
  EXPECT_EQ(log.path(), dir / "Adrona.log");
  const struct {
    std::string text;
    std::string logged;
  } cases[] = {
      {std::string("a\0b\xB0\xA1", 5), "a\\x00b\xB0\xA1"},  // a NUL and a CP949 character
      {"", ""},
      {"rec\r\n[2026/01/01 00:00:00] === forged", "rec\\x0D\\x0A[2026/01/01 00:00:00] === forged"},
      {"tab\there\x7F\x1B[2J", "tab\\x09here\\x7F\\x1B[2J"},
  };
  plat::FixWallTime(std::chrono::system_clock::from_time_t(86400 * 365));
  const SYSTEMTIME t = plat::ToLocalTime(plat::WallNow());
  for (const auto& c : cases) EXPECT_TRUE(log.Write(c.text));
  plat::ResetClock();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%d/%02d/%02d %02d:%02d:%02d] ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  std::string want;
  for (const auto& c : cases) want += stamp + c.logged + "\r\n";
  std::string text;
  ASSERT_TRUE(plat::ReadFile(log.path(), text));
  EXPECT_EQ(text, want);
  struct stat st {};
  ASSERT_EQ(::stat(log.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The log is opened as every log is: a link, a FIFO or a folder in its place
// is never written through, and the line is dropped.
TEST(AddressLogTest, ALinkOrOtherNonFileInItsPlaceIsNotWritten) {
  plat::ScratchDir dir;
  const AddressLog log(dir.path());
  const std::string target = dir / "elsewhere.txt";
  ASSERT_TRUE(plat::WriteFileAtomic(target, "keep", 0600));
  ASSERT_EQ(::symlink(target.c_str(), log.path().c_str()), 0);
  EXPECT_FALSE(log.Write("through the link"));
  std::string text;
  ASSERT_TRUE(plat::ReadFile(target, text));
  EXPECT_EQ(text, "keep");
  ASSERT_EQ(::unlink(log.path().c_str()), 0);
  ASSERT_EQ(::symlink((dir / "dangling").c_str(), log.path().c_str()), 0);
  EXPECT_FALSE(log.Write("creates nothing"));
  EXPECT_FALSE(std::filesystem::exists(dir / "dangling"));
  ASSERT_EQ(::unlink(log.path().c_str()), 0);
  ASSERT_EQ(::mkfifo(log.path().c_str(), 0600), 0);
  EXPECT_FALSE(log.Write("no reader, no hang"));
}

TEST(AddressLogTest, LineIsDroppedWhenTheFileCannotBeOpened) {
  plat::ScratchDir dir;
  EXPECT_FALSE(AddressLog(dir / "missing").Write("lost"));
  EXPECT_EQ(AddressLog("").path(), "Adrona.log");  // the current folder
}

}  // namespace
}  // namespace adrona
