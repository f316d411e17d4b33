/*
 * Checks GUID text in both directions, the malformed texts the parser must refuse, and the
 * Windows-shaped functions against well-known interface ids.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include "platform/com/connection.h"

namespace {

using plat::com::FormatGuid;
using plat::com::ParseGuid;

TEST(GuidTest, ParsesAnyCaseAndFormatsUpperCase) {
  auto g = ParseGuid("{3e9d1b27-5C40-4f61-8a2e-7B0C91D4E358}");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Data1, 0x3E9D1B27u);
  EXPECT_EQ(g->Data2, 0x5C40);
  EXPECT_EQ(g->Data3, 0x4F61);
  // The fourth group, 8a2e, fills the first two bytes of Data4, and the last pair of the text, 58,
  // is its final byte.
  EXPECT_EQ(g->Data4[0], 0x8A);
  EXPECT_EQ(g->Data4[7], 0x58);
  EXPECT_EQ(FormatGuid(*g), "{3E9D1B27-5C40-4F61-8A2E-7B0C91D4E358}");
  EXPECT_TRUE(IsEqualGUID(*ParseGuid(FormatGuid(*g)), *g));
  EXPECT_TRUE(ParseGuid(u"{3E9D1B27-5C40-4F61-8A2E-7B0C91D4E358}"));
}

// The strings reach different checks of the parser: the first four fail on length, the plus sign
// and the misplaced dash on the fixed dash positions, and the G on its digit value.
TEST(GuidTest, RejectsMalformedText) {
  const char* bad[] = {
      "",
      "3E9D1B27-5C40-4F61-8A2E-7B0C91D4E358",     // no braces
      "{3E9D1B27-5C40-4F61-8A2E-7B0C91D4E35}",    // short
      "{3E9D1B27-5C40-4F61-8A2E-7B0C91D4E3588}",  // long
      "{3E9D1B27-5C40-4F61-8A2E+7B0C91D4E358}",   // wrong separator
      "{3E9D1B27-5C40-4F61-8A2E-7B0C91D4E35G}",   // not hex
      "{3E9D1B2-75C40-4F61-8A2E-7B0C91D4E358}",   // dash misplaced
  };
  for (const char* s : bad) EXPECT_FALSE(ParseGuid(s)) << s;
}

TEST(GuidTest, WindowsShapedFunctionsAndDocumentedIds) {
  OLECHAR buf[39];
  // 38 units would hold the characters but not the terminating zero.
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, buf, 38), 0);  // too small
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{00020400-0000-0000-C000-000000000046}");
  StringFromGUID2(IID_IConnectionPointContainer, buf, 39);
  EXPECT_EQ(std::u16string(buf), u"{B196B284-BAB4-101A-B69C-00AA00341D07}");
  StringFromGUID2(IID_IProvideClassInfo2, buf, 39);
  EXPECT_EQ(std::u16string(buf), u"{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");

  IID iid;
  EXPECT_EQ(IIDFromString(u"{00000000-0000-0000-C000-000000000046}", &iid), S_OK);
  EXPECT_TRUE(IsEqualIID(iid, IID_IUnknown));
  // One digit is missing, so the text has 37 characters and fails the length check.
  EXPECT_EQ(IIDFromString(u"{00000000-0000-0000-C000-00000000004}", &iid), E_INVALIDARG);
  EXPECT_FALSE(IsEqualGUID(IID_IUnknown, IID_IDispatch));
}

}  // namespace
