/*
 * Looks up names at assigned codes, at unassigned ones and just past the ranges, and checks that
 * constants and table entries from codes.def agree.
 */
#include "protocol/codes.h"

#include <gtest/gtest.h>

namespace vonaril {
namespace {

TEST(Codes, NamesByCode) {
  struct Case {
    bool op;
    int code;
    const char* name;
  } cases[] = {
      {true, 1, "OP_LOGIN"},
      {true, 443, "OP_CLICKTOSMS_RESERVESMS_PAGE_LIST"},
      {true, 13, ""},
      {true, 499, ""},
      {true, 500, ""},
      {true, -1, ""},
      {false, 0, "TAG_SESSION_ID"},
      {false, 904, "TAG_CALL_ACT"},
      {false, 11, ""},
      {false, 999, ""},
      {false, 1000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Both lookups return a string_view, so the comparison with c.name is by text, not by pointer.
    EXPECT_EQ(c.op ? OpName(c.code) : TagName(c.code), c.name);
  }
}

TEST(Codes, ConstantsMatchTheirNames) {
  EXPECT_EQ(OpName(OP_CLICKTOSMS_SENDSMS_PAGE_LIST), "OP_CLICKTOSMS_SENDSMS_PAGE_LIST");
  EXPECT_EQ(TagName(TAG_RECEIVER_POSITION_CODE), "TAG_RECEIVER_POSITION_CODE");
  EXPECT_EQ(NameTable()[500 + TAG_RESULT], "TAG_RESULT");
}

}  // namespace
}  // namespace vonaril
