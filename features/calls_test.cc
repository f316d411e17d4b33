// The long-distance prefix of a click-to-call.
#include "features/calls.h"

#include <gtest/gtest.h>

namespace vonaril {
namespace {

// Rows hold the own number, the callee and the expected prefix. A number starting with 02 is
// compared as 002, so 0211110001 and 0229998888 share an area, while 0315551234 gives 031 and
// needs 008.
TEST(LongDistancePrefix, FollowsTheAreaRules) {
  struct Case {
    const char *own, *callee, *want;
  } cases[] = {
      {"0311110001", "0315551234", ""},     {"0311110001", "0425551234", "008"},
      {"0211110001", "0229998888", ""},     {"0211110001", "0315551234", "008"},
      {"0311110001", "0212345678", "008"},  {"0311110001", "01912345678", ""},
      {"0311110001", "05021234567", ""},    {"07011110001", "07022223333", ""},
      {"01011110001", "0425551234", "008"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, LongDistancePrefix(c.own, c.callee, "008")) << c.own << " " << c.callee;
}

}  // namespace
}  // namespace vonaril
