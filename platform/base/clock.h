// Time through one seam.
//
// Every component reads the time from here: wall time (local time with
// milliseconds, SYSTEMTIME-shaped) and a monotonic time for intervals. Real by
// default; a test may fix the wall time or shift both clocks forward or back.
// Timed waits of the platform (AutoResetEvent) run on real time; code that
// waits for "N seconds of silence" compares SteadyNow() readings, so a shift
// makes such a deadline pass at the next wake-up.
// Local time follows the C library's zone (TZ, else /etc/localtime), read once
// per process by the C library; on Windows the system's time zone.
// Every function may be called from any thread; the test controls take effect
// for all threads at once.
#pragma once

#include <chrono>

#include "platform/base/wintypes.h"

#ifndef _WIN32
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// The local time of the clock seam. (On Windows: the system's own, which
// the test controls below do not move.)
void GetLocalTime(SYSTEMTIME* out);
#endif

namespace plat {

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

WallTime WallNow();
SteadyTime SteadyNow();
// SteadyNow() in whole milliseconds, for readings kept in an atomic word.
inline long long SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow().time_since_epoch())
      .count();
}

// Seconds since the Unix epoch of the wall clock (the C library's time()).
long long UnixSeconds();

SYSTEMTIME ToLocalTime(WallTime t);

// Test controls. FixWallTime stops the wall clock at t (shifts still apply);
// ShiftClock moves both clocks by d; ResetClock returns to real time.
void FixWallTime(WallTime t);
void ShiftClock(std::chrono::milliseconds d);
void ResetClock();

}  // namespace plat
