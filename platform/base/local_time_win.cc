// The local-time half of clock.h, on the system's time zone. GetLocalTime
// itself is the system's.
#include "platform/base/clock.h"

namespace plat {

SYSTEMTIME ToLocalTime(WallTime t) {
  // FILETIME counts 100 ns steps since 1601-01-01 UTC.
  constexpr long long kUnixEpochIn100ns = 116444736000000000LL;
  const long long ticks =
      std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(
          t.time_since_epoch())
          .count() +
      kUnixEpochIn100ns;
  SYSTEMTIME st{};
  if (ticks < 0) return st;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFLL);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME utc{};
  if (!FileTimeToSystemTime(&ft, &utc)) return st;
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return st;
  return local;
}

}  // namespace plat
