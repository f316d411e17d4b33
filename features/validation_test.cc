/*
 * Runs the shared argument checks over tables of inputs and expected results. Each loop names the
 * failing input in its message, so a new case needs only a new row. The rows sit mostly at the
 * edges where one rule hands over to the next, since the order of the rules decides which code
 * comes back.
 */
#include "features/validation.h"

#include <gtest/gtest.h>

namespace vonaril {
namespace {

// A text can fail on its raw length or on the digits left over, and the rows cover both.
TEST(ValidatePhone, LengthsBeforeAndAfterTakingTheDigits) {
  struct Case {
    std::optional<std::string> in;
    int lo, hi;
    bool digits;
    bool ok;
    const char* out;
  } cases[] = {
      {"010-1234-5678", 8, 30, true, true, "01012345678"},
      {"0-2-1-2-3", 8, 30, true, false, "02123"},  // too short once the dashes are gone
      {"--------", 8, 30, true, false, ""},        // long enough only before
      {std::nullopt, 0, 40, false, true, ""},      // absent text is empty
      {std::string(41, 'a'), 0, 40, false, false, ""},
      {"memo 1", 0, 40, false, true, "memo 1"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(c.ok, ValidatePhone(c.in, c.lo, c.hi, c.digits, out)) << c.in.value_or("<null>");
    // After a refusal, out is compared only for digit cases, where it holds the shortened digits;
    // the refused 41-byte text would still be in out in full.
    if (c.ok || c.digits) {
      EXPECT_EQ(c.out, out) << c.in.value_or("<null>");
    }
  }
}

// The own number begins with 070, a domestic prefix, so under the forward policy only the
// own-number rule can refuse it.
TEST(CheckCalleePolicy, RulesApplyInOrder) {
  const UsingPhone own{"07011110001", false};
  // Same number but with the international right, so the 00 number that gives -100302 for the
  // other phone passes here.
  const UsingPhone intl{"07011110001", true};
  struct Case {
    const char* phone;
    CalleePolicy policy;
    const UsingPhone* who;
    int want;
  } cases[] = {
      {"07011110001", kCalleePolicy, &own, -100301}, {"0082101234", kCalleePolicy, &own, -100302},
      {"0082101234", kCalleePolicy, &intl, 0},       {"0801234567", kCalleePolicy, &own, -100303},
      {"16411234", kCalleePolicy, &own, -100303},    {"0212345678", kCalleePolicy, &own, 0},
      {"0801234567", kForwardPolicy, &own, -100304},  // special not checked, not domestic
      {"01012345678", kForwardPolicy, &own, 0},      {"07011110001", kForwardPolicy, &own, -100301},
      {"0130123456", kForwardPolicy, &own, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, CheckCalleePolicy(c.phone, c.policy, *c.who)) << c.phone;
}

TEST(HasMobilePrefix, MobileAndNationalPrefixes) {
  EXPECT_TRUE(HasMobilePrefix("01012345678"));
  EXPECT_TRUE(HasMobilePrefix("15881234"));
  EXPECT_FALSE(HasMobilePrefix("0212345678"));
}

// The 16-digit and 18-digit rows bracket the required 17. 1900 divides by 100 but not by 400 and
// so is no leap year, while 2000 is one.
TEST(ValidateDateTime, Codes) {
  struct Case {
    const char* text;
    int want;
  } cases[] = {
      {"20261220095959123", 0},  {"2026-12-20 09:59:59.123", 0},
      {"2026122009595912", -1},  {"202612200959591234", -1},
      {"20261320095959123", -2}, {"20260020095959123", -2},  // month 0
      {"20261200095959123", -2},                             // day 0
      {"20260431000000000", -2}, {"20261220240000000", -2},
      {"20261220006000000", -2}, {"20250229000000000", -3},
      {"19000229000000000", -3}, {"20240229000000000", 0},
      {"20000229000000000", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, ValidateDateTime(c.text)) << c.text;
}

TEST(ReserveDeadline, FortyDaysAheadAcrossMonthAndYear) {
  SYSTEMTIME t{};
  t.wYear = 2026, t.wMonth = 12, t.wDay = 20;
  EXPECT_EQ("202701292359", ReserveDeadline(t));
  // From 31 January, 29 days lead to 29 February and the other 11 to 11 March; a 28-day February
  // would give the 12th.
  t.wYear = 2028, t.wMonth = 1, t.wDay = 31;
  EXPECT_EQ("202803112359", ReserveDeadline(t));  // through a 29-day February
}

}  // namespace
}  // namespace vonaril
