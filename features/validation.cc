/*
 * Reduces arguments to plain bytes or digits and compares those with fixed ranges and prefix
 * lists. ValidatePhone and ValidateDateTime share DigitsOf for dropping separators, while the
 * prefix checks compare the number exactly as given, so dashes must be gone before they run. Where
 * a code is returned, the first rule that fails decides it and 0 means pass.
 */
#include "features/validation.h"

#include <chrono>
#include <cstdio>

namespace vonaril {
namespace {

// substr stops at the end of s, so a number shorter than a prefix just does not match.
bool StartsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes)
    if (s.substr(0, p.size()) == p) return true;
  return false;
}

// Compared as signed 64-bit values, so a negative bound is not turned into a huge unsigned one.
bool InRange(std::size_t n, int lo, int hi) {
  return static_cast<long long>(n) >= lo && static_cast<long long>(n) <= hi;
}

// The caller guarantees that at + n lies within s and that these bytes are digits; nothing is
// checked here.
int Digits(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v * 10 + (s[at + i] - '0');
  return v;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::string DigitsOf(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

bool ValidatePhone(const std::optional<std::string>& in, int minLen, int maxLen, bool digitsOnly,
                   std::string& out) {
  // out is overwritten before the first check, so it changes even when the text is refused.
  out = in.value_or(std::string());
  if (!InRange(out.size(), minLen, maxLen)) return false;
  if (!digitsOnly) return true;
  out = DigitsOf(out);
  // "0-2-1-2-3" has 9 bytes and passes a minimum of 8 above, but its 5 digits fail here.
  return InRange(out.size(), minLen, maxLen);
}

int CheckCalleePolicy(std::string_view phone, const CalleePolicy& policy, const UsingPhone& own) {
  if (policy.rejectOwn && phone == own.number) return -100301;
  if (policy.checkInternational && phone.substr(0, 2) == "00" && !own.internationalCall)
    return -100302;
  if (policy.rejectSpecial &&
      StartsWithAny(phone, {"1641", "161", "1582", "0503", "155", "1579", "03030", "1541", "1580",
                            "1646", "700", "131", "060", "080"}))
    return -100303;
  if (policy.requireDomestic &&
      !StartsWithAny(phone, {"010", "011", "012", "016", "017", "018", "019",  "02",  "031",
                             "032", "033", "041", "042", "043", "044", "051",  "052", "053",
                             "054", "055", "061", "062", "063", "064", "0130", "070"}))
    return -100304;
  return 0;
}

bool HasMobilePrefix(std::string_view digits) {
  return StartsWithAny(digits, {"010", "011", "012", "016", "017", "018", "019", "1577", "1588"});
}

int ValidateDateTime(std::string_view text) {
  const std::string d = DigitsOf(text);
  // The fixed length is what makes the offsets below valid. The last three digits, the
  // milliseconds, need no range check since 000 to 999 are all valid.
  if (d.size() != 17) return -1;
  // February has 29 here so that the 29th gets past the range check and a common year can be told
  // apart as -3; the 30th is already -2.
  static constexpr int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int year = Digits(d, 0, 4), month = Digits(d, 4, 2), day = Digits(d, 6, 2);
  const int hour = Digits(d, 8, 2), minute = Digits(d, 10, 2), second = Digits(d, 12, 2);
  // Month 0 has no length and day 0 is no day: both are refused as out of range.
  if (month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] || hour > 23 ||
      minute > 59 || second > 59)
    return -2;
  if (month == 2 && day == 29 && !LeapYear(year)) return -3;
  return 0;
}

std::string ReserveDeadline(const SYSTEMTIME& now, int days) {
  using namespace std::chrono;
  // Adding to a day count instead of the day field carries over months and years: 20 December plus
  // 40 days uses 11 to reach the 31st and lands on 29 January.
  const year_month_day today{year{now.wYear}, month{now.wMonth}, day{now.wDay}};
  const year_month_day last{sys_days(today) + std::chrono::days(days)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u2359", static_cast<int>(last.year()),
                static_cast<unsigned>(last.month()), static_cast<unsigned>(last.day()));
  return buf;
}

}  // namespace vonaril
