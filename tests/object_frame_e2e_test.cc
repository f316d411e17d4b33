// The method frame of the feature members through IDispatch, as a script host
// calls them, against the gateway stand-in.
#include "tests/object_fixture.h"

namespace vonaril::testing {
namespace {

class FeatureFrame : public ObjectFixture {};

TEST_F(FeatureFrame, FeatureMembersNeedAnActivePhone) {
  struct Case {
    const char* member;
    std::vector<Arg> args;
  } cases[] = {
      {"CallConf_GetInfo", {}},
      {"Call_Start", {"01012345678"}},
      {"SMS_Send", {"hello"}},
      {"VBox_List", {"20261220000000000"}},
  };
  // Before Login the object has no engine; logged in without a phone it has
  // no active one.
  for (const Case& c : cases) EXPECT_EQ((Codes{-100101, 1}), Call(c.member, c.args)) << c.member;
  ASSERT_NO_FATAL_FAILURE(LogIn());
  for (const Case& c : cases) EXPECT_EQ((Codes{-100102, 1}), Call(c.member, c.args)) << c.member;
  ASSERT_NO_FATAL_FAILURE(UsePhone());
  EXPECT_EQ("07011110001", Property("GetData_UsingPhone"));
}

}  // namespace
}  // namespace vonaril::testing
