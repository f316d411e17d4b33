// The argument checks that every feature shares: phone and text lengths, the
// callee policy of the using phone, date-time texts and the reservation
// deadline. Pure functions of their arguments; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/clock.h"

namespace vonaril {

// A text argument (ANSI; nullopt for an absent BSTR, taken as empty): its
// length in bytes must lie in [minLen, maxLen]; out takes the text. With
// digitsOnly every byte that is not '0'..'9' is removed from out, and the
// remaining length must again lie in [minLen, maxLen].
bool ValidatePhone(const std::optional<std::string>& in, int minLen, int maxLen, bool digitsOnly,
                   std::string& out);

// The bytes '0'..'9' of s, in order.
std::string DigitsOf(std::string_view s);

// Which rules CheckCalleePolicy applies.
struct CalleePolicy {
  bool rejectOwn = false;           // the using phone's own number: -100301
  bool checkInternational = false;  // "00..." without the international-call right: -100302
  bool rejectSpecial = false;       // paid and special service prefixes: -100303
  bool requireDomestic = false;     // not a domestic area or mobile prefix: -100304
};

// What the policy needs of the using phone.
struct UsingPhone {
  std::string number;
  bool internationalCall = false;
};

// The rules in the order above; 0 when the number passes.
int CheckCalleePolicy(std::string_view phone, const CalleePolicy& policy, const UsingPhone& own);

// The policy of forward numbers (own and domestic on), and of callees (own,
// international and special on).
inline constexpr CalleePolicy kForwardPolicy{true, false, false, true};
inline constexpr CalleePolicy kCalleePolicy{true, true, true, false};

// SMS-forward phones: the digits start with a mobile prefix.
bool HasMobilePrefix(std::string_view digits);

// A date-time text: every non-digit removed, it must be 17 digits
// YYYYMMDDhhmmssSSS (else -1); month 1..12, day 1..the month's length, hour
// 0..23, minute and second 0..59 (else -2); 29 February of a year that is not
// a Gregorian leap year gives -3; otherwise 0. (Day 0 and month 0 are -2.)
int ValidateDateTime(std::string_view text);

// The latest reservation time, "YYYYMMDD2359" of the day `days` after now.
std::string ReserveDeadline(const SYSTEMTIME& now, int days = 40);

}  // namespace vonaril
