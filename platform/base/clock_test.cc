/*
 * Fixes and shifts the process-wide clock and compares wall, steady and local readings with known
 * values. The clock controls and TZ are global state, so the fixture sets the zone before each
 * test and resets the clock after it. A test that needs another zone switches it itself.
 */
#include "platform/base/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <thread>

namespace plat {
namespace {

using namespace std::chrono;

// Puts the process in a known zone and the clock back to real time.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override { UseZone("UTC0"); }
  void TearDown() override { ResetClock(); }
  static void UseZone(const char* tz) {
    setenv("TZ", tz, 1);
    // Makes the C library take up the changed TZ now; localtime_r need not look at it again by
    // itself.
    tzset();
  }
  static WallTime At(long long unixMs) {
    return WallTime(duration_cast<WallTime::duration>(milliseconds(unixMs)));
  }
};

TEST_F(ClockTest, FixedWallTimeWithShifts) {
  const WallTime t = At(1'700'000'000'123);
  FixWallTime(t);
  EXPECT_EQ(WallNow(), t);
  EXPECT_EQ(UnixSeconds(), 1'700'000'000);

  const SteadyTime s0 = SteadyNow();
  ShiftClock(minutes(90));
  // Shifts add up: 5400 s - 30 s leaves both clocks 5370 s ahead.
  ShiftClock(seconds(-30));
  EXPECT_EQ(WallNow(), t + minutes(90) - seconds(30));
  EXPECT_EQ(UnixSeconds(), 1'700'000'000 + 90 * 60 - 30);
  // Only a lower bound, because the steady clock keeps running between the two readings.
  EXPECT_GE(SteadyNow() - s0, minutes(90) - seconds(30));

  // Fixing again keeps the shift.
  FixWallTime(At(0));
  EXPECT_EQ(UnixSeconds(), 90 * 60 - 30);
}

TEST_F(ClockTest, ResetReturnsToRealTime) {
  FixWallTime(At(0));
  ShiftClock(hours(-5));
  ResetClock();
  // A minute of tolerance allows for a slow run, yet a leftover five-hour shift or a wall time
  // still fixed at 1970 would fail.
  EXPECT_LT(abs(duration_cast<seconds>(WallNow() - system_clock::now()).count()), 60);
  EXPECT_LT(abs(duration_cast<seconds>(SteadyNow() - steady_clock::now()).count()), 60);
  // The wall clock runs again.
  const WallTime a = WallNow();
  std::this_thread::sleep_for(milliseconds(5));
  EXPECT_GT(WallNow(), a);
}

TEST_F(ClockTest, LocalTimeFields) {
  const struct {
    // POSIX zone form, where the sign is the offset from local time to UTC: KST-9 lies nine hours
    // ahead, so 23:59:59 UTC reads 08:59:59 on the next day.
    const char* tz;
    long long unixMs;
    SYSTEMTIME want;  // year, month, day of week, day, hour, minute, second, ms
  } cases[] = {
      {"UTC0", 0, {1970, 1, 4, 1, 0, 0, 0, 0}},
      {"UTC0", 1'709'251'199'999, {2024, 2, 4, 29, 23, 59, 59, 999}},  // leap day, a Thursday
      {"UTC0", 946'771'200'007, {2000, 1, 0, 2, 0, 0, 0, 7}},          // a Sunday
      {"UTC0", -500, {1969, 12, 3, 31, 23, 59, 59, 500}},              // before the epoch
      {"KST-9", 1'709'251'199'999, {2024, 3, 5, 1, 8, 59, 59, 999}},   // Korea: the next day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tz << " " << c.unixMs);
    UseZone(c.tz);
    const SYSTEMTIME got = ToLocalTime(At(c.unixMs));
    EXPECT_EQ(got.wYear, c.want.wYear);
    EXPECT_EQ(got.wMonth, c.want.wMonth);
    EXPECT_EQ(got.wDayOfWeek, c.want.wDayOfWeek);
    EXPECT_EQ(got.wDay, c.want.wDay);
    EXPECT_EQ(got.wHour, c.want.wHour);
    EXPECT_EQ(got.wMinute, c.want.wMinute);
    EXPECT_EQ(got.wSecond, c.want.wSecond);
    EXPECT_EQ(got.wMilliseconds, c.want.wMilliseconds);
  }
}

TEST_F(ClockTest, GetLocalTimeReadsTheSeam) {
  FixWallTime(At(1'709'251'199'000));
  // 23:59:59.000 on 29 February plus 1.250 s is 00:00:00.250 on Friday, 1 March, so the carry runs
  // through every field up to the month.
  ShiftClock(milliseconds(1'250));
  SYSTEMTIME st{};
  GetLocalTime(&st);
  EXPECT_EQ(st.wMonth, 3);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wDayOfWeek, 5);
  EXPECT_EQ(st.wSecond, 0);
  EXPECT_EQ(st.wMilliseconds, 250);
}

}  // namespace
}  // namespace plat
