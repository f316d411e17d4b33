// The keep-alive's clock: ((day of month x 24 + hour) x 60 + minute) x 60 +
// second of the UTC time, across day and month ends.
#include <gtest/gtest.h>

#include <chrono>

#include "capclient/cap_thread.h"
#include "platform/base/clock.h"

namespace drovel {
namespace {

TEST(CapSecondsTest, CountsFromTheDayOfTheMonthInUtc) {
  struct Case {
    const char* what;
    long long unixMs;
    unsigned expected;
  } cases[] = {
      {"the epoch", 0, 86400},
      {"an afternoon", 1797875568000LL, ((21 * 24 + 17) * 60 + 52) * 60 + 48},
      {"milliseconds do not count", 1797875568999LL, ((21 * 24 + 17) * 60 + 52) * 60 + 48},
      {"the last second of a leap February", 1709251199000LL, ((29 * 24 + 23) * 60 + 59) * 60 + 59},
      {"the first second of March", 1709251200000LL, 86400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FixWallTime(plat::WallTime(std::chrono::milliseconds(c.unixMs)));
    EXPECT_EQ(CapSeconds(), c.expected);
  }
  plat::ResetClock();
}

}  // namespace
}  // namespace drovel
