#include "capclient/pending_command.h"

#include <gtest/gtest.h>

namespace drovel {
namespace {

struct TakeCase {
  const char* pending;
  bool acts;
  CallAction action;
  const char* argument;
  const char* left;  // the pending text afterwards
};

class TakeActionTest : public testing::TestWithParam<TakeCase> {};

TEST_P(TakeActionTest, ActsOnTheFirstTagOfTheTable) {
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
    testing::Values(TakeCase{"[Dial]0101234", true, CallAction::kDial, "0101234", "0101234"},
                    TakeCase{"[Dial]", true, CallAction::kDial, "", ""},
                    TakeCase{"[ReDial]", true, CallAction::kReDial, "", ""},
                    TakeCase{"[Hangup]c1", true, CallAction::kHangup, "c1", "c1"},
                    // Dial comes first in the table, whatever the order in the text.
                    TakeCase{"[Hold]c1[Dial]9", true, CallAction::kDial, "[Hold]c19", "[Hold]c19"},
                    TakeCase{"[Answer]a[Answer]b", true, CallAction::kAnswer, "ab", "ab"},
                    TakeCase{"0101234", false, CallAction::kDial, "", "0101234"},
                    TakeCase{"", false, CallAction::kDial, "", ""}));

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
