/*
 * Turns Unix seconds into calendar fields and back, and reads and writes the fields as fixed text.
 * DaysFromCivil and CivilFromDays carry the calendar arithmetic; FileTimeToDateTime and
 * DateTimeToFileTime add the time of day and the nine-hour shift around them, and the UTC pair
 * reuses both by cancelling that shift. Only parsing checks ranges: the other functions take the
 * fields as given. LocalNow alone depends on a clock.
 */
#include "updater/date_time.h"

#include <cstdio>

#include "platform/base/clock.h"

namespace tidewell {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  // Division truncates toward zero; subtracting 399 first makes it round down, so yoe stays in
  // 0..399 for negative years too.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era is 4 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days before dividing. On an era's last day, 146096 - 100 + 4
  // - 1 = 145999 gives year 399; without the final term it would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// The caller must ensure that at + n lies within s. On failure, out may hold the digits read so
// far.
bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<TDateTime> ParseModDateTime(std::string_view s) {
  // 0123456789012345678
  // YYYY-MM-DD HH:NN:SS
  if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' ||
      s[16] != ':') {
    return std::nullopt;
  }
  TDateTime t;
  if (!Digits(s, 0, 4, t.year) || !Digits(s, 5, 2, t.month) || !Digits(s, 8, 2, t.day) ||
      !Digits(s, 11, 2, t.hour) || !Digits(s, 14, 2, t.minute) || !Digits(s, 17, 2, t.second)) {
    return std::nullopt;
  }
  // Digits admits no sign, so the time fields need no lower bound. The month is checked before
  // DaysInMonth uses it as an index.
  if (t.year < 1601 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59) {
    return std::nullopt;
  }
  return t;
}

std::string FormatModDateTime(const TDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return buf;
}

std::string FormatMinutes(const TDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute);
  return buf;
}

TDateTime FileTimeToDateTime(std::int64_t unix_seconds) {
  const std::int64_t t = unix_seconds + kFileTimeShiftSeconds;
  std::int64_t days = t / 86400, secs = t % 86400;
  // The remainder takes the sign of t: t = -1 gives day 0 and second -1, corrected here to day -1,
  // 23:59:59.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  TDateTime out;
  CivilFromDays(days, out.year, out.month, out.day);
  out.hour = static_cast<int>(secs / 3600);
  out.minute = static_cast<int>(secs / 60 % 60);
  out.second = static_cast<int>(secs % 60);
  return out;
}

std::int64_t DateTimeToFileTime(const TDateTime& t) {
  return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
             86400 +
         t.hour * 3600 + t.minute * 60 + t.second - kFileTimeShiftSeconds;
}

TDateTime UtcDateTime(std::int64_t unix_seconds) {
  return FileTimeToDateTime(unix_seconds - kFileTimeShiftSeconds);
}

std::int64_t UtcUnixSeconds(const TDateTime& t) {
  return DateTimeToFileTime(t) + kFileTimeShiftSeconds;
}

TDateTime LocalNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

}  // namespace tidewell
