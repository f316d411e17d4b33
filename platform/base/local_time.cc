// The local-time half of clock.h, on the C library's time zone.

#include <time.h>

#include "platform/base/clock.h"

namespace plat {

// An instant the C library cannot convert comes back as an all-zero SYSTEMTIME, whose month 0 no
// real date has.
SYSTEMTIME ToLocalTime(WallTime t) {
  auto since = t.time_since_epoch();
  // Rounding down, not toward zero, keeps the milliseconds within 0 to 999 before 1970 too: 1 ms
  // before the epoch becomes second -1 and 999 ms.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since - secs).count();
  time_t tt = static_cast<time_t>(secs.count());
  struct tm tm {};
  SYSTEMTIME st{};
  if (localtime_r(&tt, &tm) == nullptr) return st;
  // struct tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);  // no leap second in SYSTEMTIME
  st.wMilliseconds = static_cast<WORD>(ms);
  return st;
}

}  // namespace plat

void GetLocalTime(SYSTEMTIME* out) {
  if (out != nullptr) *out = plat::ToLocalTime(plat::WallNow());
}
