/*
 * Checks that a pending text is taken by its leading tag and consumed whole, or else left
 * untouched. The table cases feed literal texts to TakeAction, while the nested loops build theirs
 * with CommandText and take them back, which covers both directions. The last test looks at the
 * two result fields that the others leave out, command and hasArgument.
 */
#include "capclient/pending_command.h"

#include <gtest/gtest.h>

namespace drovel {
namespace {

struct TakeCase {
  const char* pending;
  // When false, action and argument are not compared; such rows carry kDial and an empty text as
  // fillers.
  bool acts;
  CallAction action;
  const char* argument;
  const char* left;  // the pending text afterwards
};

class TakeActionTest : public testing::TestWithParam<TakeCase> {};

TEST_P(TakeActionTest, ActsOnTheFirstTagOfTheTable) {
  // A copy of its own, because TakeAction empties the string it acts on.
  std::string pending = GetParam().pending;
  const auto taken = TakeAction(pending);
  ASSERT_EQ(taken.has_value(), GetParam().acts);
  if (taken) {
    EXPECT_EQ(taken->action, GetParam().action);
    EXPECT_EQ(taken->argument, GetParam().argument);
  }
  EXPECT_EQ(pending, GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TakeActionTest,
    testing::Values(TakeCase{"[Dial]0101234", true, CallAction::kDial, "0101234", ""},
                    TakeCase{"[Dial]", true, CallAction::kDial, "", ""},
                    TakeCase{"[ReDial]", true, CallAction::kReDial, "", ""},
                    TakeCase{"[Hangup]c1", true, CallAction::kHangup, "c1", ""},
                    TakeCase{"0101234", false, CallAction::kDial, "", "0101234"},
                    TakeCase{"x[Dial]1", false, CallAction::kDial, "", "x[Dial]1"},
                    TakeCase{"", false, CallAction::kDial, "", ""}));

// Every tag inside the argument of every command stays argument: it is sent
// as written and nothing is left to act on later.
TEST(PendingCommandTest, ATagInsideAnArgumentNeverActs) {
  const CallAction actions[] = {CallAction::kDial, CallAction::kReDial, CallAction::kHold,
                                CallAction::kAnswer, CallAction::kHangup};
  for (CallAction outer : actions) {
    for (CallAction inner : actions) {
      // For outer kDial and inner kHangup the pending text becomes "[Dial]a[Hangup]zz[Dial]", and
      // the argument must come back as "a[Hangup]zz[Dial]".
      std::string argument = "a";
      argument += CommandText(inner, "zz");
      argument += "[Dial]";
      std::string pending = CommandText(outer, argument);
      const auto taken = TakeAction(pending);
      ASSERT_TRUE(taken);
      EXPECT_EQ(taken->action, outer);
      EXPECT_EQ(taken->argument, argument);
      EXPECT_EQ(pending, "");
      // A second look must find nothing, so neither embedded tag turns into a command of its own.
      EXPECT_FALSE(TakeAction(pending));
      // The tag right at the start of the argument as well.
      pending = CommandText(outer, CommandText(inner, "zz"));
      ASSERT_EQ(TakeAction(pending)->argument, CommandText(inner, "zz"));
      EXPECT_FALSE(TakeAction(pending));
    }
  }
}

TEST(PendingCommandTest, CommandTextsAndTheirCapActions) {
  EXPECT_EQ(CommandText(CallAction::kDial, "1"), "[Dial]1");
  EXPECT_EQ(CommandText(CallAction::kReDial, ""), "[ReDial]");
  std::string p = CommandText(CallAction::kHangup, "c1");
  const auto t = TakeAction(p);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->command, CapCommand::kRelease);
  p = CommandText(CallAction::kReDial, "");
  EXPECT_FALSE(TakeAction(p)->hasArgument);
}

}  // namespace
}  // namespace drovel
