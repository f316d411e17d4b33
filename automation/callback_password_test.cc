/*
 * Checks that 200 generated callback passwords are printable, within the length bounds and
 * practically without repeats, and that the comparison accepts just the identical, non-empty text.
 */
#include "automation/callback_password.h"

#include <gtest/gtest.h>

#include <set>

namespace vonaril {
namespace {

TEST(CallbackPasswordTest, PrintableOfTheFormsLengthAndNotRepeated) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto pw = GenerateCallbackPassword();
    ASSERT_TRUE(pw);
    EXPECT_GE(pw->size(), 36u);
    EXPECT_LE(pw->size(), 41u);
    int digits = 0;
    for (char c : *pw) {
      EXPECT_TRUE(c > 0x20 && c < 0x7f) << *pw;
      digits += c >= '0' && c <= '9';
    }
    EXPECT_GE(digits, 8);  // the five numbers, beside the template's own digits
    seen.insert(*pw);
  }
  // Up to four repeats pass: 196 distinct texts out of 200 are enough, since random numbers may
  // coincide.
  EXPECT_GT(seen.size(), 195u);
}

TEST(CallbackPasswordTest, MatchesOnlyTheExactBytes) {
  EXPECT_TRUE(CallbackPasswordMatches("Zv#q123-x", "Zv#q123-x"));
  EXPECT_FALSE(CallbackPasswordMatches("Zv#q123-x", "Zv#q123-X"));
  EXPECT_FALSE(CallbackPasswordMatches("Zv#q123-x", "Zv#q123-"));
  EXPECT_FALSE(CallbackPasswordMatches("", ""));  // none issued yet
}

}  // namespace
}  // namespace vonaril
