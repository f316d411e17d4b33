#include "addressclient/address_log.h"

#include <gtest/gtest.h>

#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"

namespace adrona {
namespace {

TEST(AddressLogTest, LinesAreStampedAndKeptByteForByte) {
  plat::ScratchDir dir;
  const AddressLog log(dir.path());
  EXPECT_EQ(log.path(), dir / "Adrona.log");
  plat::FixWallTime(std::chrono::system_clock::from_time_t(86400 * 365));
  const SYSTEMTIME t = plat::ToLocalTime(plat::WallNow());
  const std::string binary("a\0b\xB0\xA1", 5);  // a NUL and a CP949 character
  EXPECT_TRUE(log.Write(binary));
  EXPECT_TRUE(log.Write(""));
  plat::ResetClock();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "[%d/%02d/%02d %02d:%02d:%02d] ", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  std::string text;
  ASSERT_TRUE(plat::ReadFile(log.path(), text));
  EXPECT_EQ(text, stamp + binary + "\r\n" + stamp + "\r\n");
}

TEST(AddressLogTest, LineIsDroppedWhenTheFileCannotBeOpened) {
  plat::ScratchDir dir;
  EXPECT_FALSE(AddressLog(dir / "missing").Write("lost"));
  EXPECT_EQ(AddressLog("").path(), "Adrona.log");  // the current folder
}

}  // namespace
}  // namespace adrona
