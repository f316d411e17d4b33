/*
 * Tests the BSTR functions, the BStr wrapper and the VARIANT functions. Conversions run mostly
 * through one table, in which Make builds the sources, VariantChangeType converts them and Show
 * renders the result as tagged text, so that a single string comparison covers both type and
 * value. Separate tests cover what the table cannot show: ownership of copies, by-reference
 * sources, conversion in place and a destination that must survive a failure.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using plat::com::BStr;
using plat::com::Variant;

TEST(BstrTest, LengthPrefixAndTerminator) {
  BSTR s = SysAllocString(u"abc");
  ASSERT_NE(s, nullptr);
  std::uint32_t prefix;
  // The four bytes before the characters hold the length in bytes without the terminator: three
  // 2-byte units make 6.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  EXPECT_EQ(s[3], 0);
  SysFreeString(s);

  // Embedded zeros count; an odd byte length keeps its last byte.
  BSTR z = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(z), 3u);
  EXPECT_EQ(z[2], u'b');
  SysFreeString(z);
  BSTR odd = SysAllocStringByteLen("xyz", 3);
  // Three bytes make one whole unit, since 3 / 2 is 1, yet the third byte is stored and a zero
  // follows it.
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  EXPECT_EQ(reinterpret_cast<char*>(odd)[2], 'z');
  EXPECT_EQ(reinterpret_cast<char*>(odd)[3], 0);
  SysFreeString(odd);

  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(BstrTest, ReallocAndWrapper) {
  BSTR s = SysAllocString(u"one");
  // The call replaces the string behind s, so the old pointer must not be used or freed
  // afterwards.
  EXPECT_TRUE(SysReAllocString(&s, u"three"));
  EXPECT_EQ(std::u16string(s), u"three");
  SysFreeString(s);

  BStr b(u"hello");
  BStr moved = std::move(b);
  EXPECT_TRUE(b.IsNull());
  EXPECT_EQ(moved.view(), u"hello");
  // Copy returns a raw BSTR that Attach takes over, so both wrappers own separate strings with
  // equal text.
  BStr copy = BStr::Attach(moved.Copy());
  EXPECT_NE(copy.get(), moved.get());
  EXPECT_EQ(copy.view(), moved.view());
  // The three UTF-8 bytes carry the bits 0xD, 0x15 and 0x1C, which combine to the single unit
  // 0xD55C.
  EXPECT_EQ(BStr::FromUtf8("\xed\x95\x9c").view(), u"\uD55C");
}

TEST(VariantTest, CopyOwnsAndClearFrees) {
  Variant text(u"abc");
  Variant copy;
  ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  // Different pointers prove that the string was duplicated; a shared one would be freed twice, by
  // the clear below and by the destructor of text.
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_EQ(std::u16string(copy.bstrVal), u"abc");
  EXPECT_EQ(VariantClear(&copy), S_OK);
  EXPECT_EQ(copy.vt, VT_EMPTY);

  // A by-reference copy refers to the same place; CopyInd takes the value.
  LONG n = 7;
  // A plain VARIANT is enough here: it only refers to n and owns nothing that would need clearing.
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &n;
  Variant value;
  ASSERT_EQ(VariantCopyInd(&value, &ref), S_OK);
  EXPECT_EQ(value.vt, VT_I4);
  EXPECT_EQ(value.lVal, 7);

  // Also a plain VARIANT, so no destructor runs on a type that VariantClear refuses.
  VARIANT bad;
  VariantInit(&bad);
  bad.vt = VT_RECORD;
  EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

// Sets the type and then the matching union member. Types without a case keep the zeroed content
// from the constructor, which is how the table gets its VT_NULL and VT_ERROR sources.
Variant Make(VARTYPE vt, long long n) {
  Variant v;
  v.vt = vt;
  switch (vt) {
    case VT_I1:
      v.cVal = static_cast<CHAR>(n);
      break;
    case VT_UI1:
      v.bVal = static_cast<BYTE>(n);
      break;
    case VT_I2:
      v.iVal = static_cast<SHORT>(n);
      break;
    case VT_UI2:
      v.uiVal = static_cast<USHORT>(n);
      break;
    case VT_I4:
      v.lVal = static_cast<LONG>(n);
      break;
    case VT_UI4:
      v.ulVal = static_cast<ULONG>(n);
      break;
    case VT_BOOL:
      v.boolVal = n ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      break;
  }
  return v;
}

Variant MakeR8(double d) { return Variant(d); }

// The result as text, for one comparison per case.
std::string Show(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
      return "empty";
    case VT_I1:
      return "i1:" + std::to_string(v.cVal);
    case VT_UI1:
      return "ui1:" + std::to_string(v.bVal);
    case VT_I2:
      return "i2:" + std::to_string(v.iVal);
    case VT_UI2:
      return "ui2:" + std::to_string(v.uiVal);
    case VT_I4:
      return "i4:" + std::to_string(v.lVal);
    case VT_UI4:
      return "ui4:" + std::to_string(v.ulVal);
    case VT_R8:
      return "r8:" + std::to_string(v.dblVal);
    case VT_BOOL:
      // A boolean that is neither 0 nor VARIANT_TRUE shows as "?", so a conversion that stored 1
      // for true would fail the comparison.
      return std::string("bool:") + (v.boolVal == VARIANT_TRUE ? "true"
                                     : v.boolVal               ? "?"
                                                               : "false");
    case VT_BSTR: {
      std::string s;
      // Narrowing each unit to a char is good enough for the ASCII text these tests use.
      for (UINT k = 0; k < SysStringLen(v.bstrVal); ++k)
        s.push_back(static_cast<char>(v.bstrVal[k]));
      return "bstr:" + s;
    }
    default:
      return "vt" + std::to_string(v.vt);
  }
}

// One row of the table. The result must be spelled as Show prints it, type tag included, and what
// is the label printed when the row fails.
struct ChangeCase {
  const char* what;
  Variant src;
  VARTYPE to;
  HRESULT hr;
  std::string result;  // when hr is S_OK
};

// Most rows sit on a boundary: 32767 fits VT_I2 and 32768 does not, 2.5 goes to 2 but 3.5 to 4,
// and 3e9 exceeds the VT_I4 limit of 2147483647.
TEST(VariantChangeTypeTest, Table) {
  const ChangeCase cases[] = {
      {"i2 widens", Make(VT_I2, -5), VT_I4, S_OK, "i4:-5"},
      {"i4 to i2 fits", Make(VT_I4, 32767), VT_I2, S_OK, "i2:32767"},
      {"i4 to i2 overflow", Make(VT_I4, 32768), VT_I2, DISP_E_OVERFLOW, ""},
      {"negative to ui4", Make(VT_I4, -1), VT_UI4, DISP_E_OVERFLOW, ""},
      {"ui4 max to i4", Make(VT_UI4, 0xFFFFFFFF), VT_I4, DISP_E_OVERFLOW, ""},
      {"i4 to ui1 overflow", Make(VT_I4, 256), VT_UI1, DISP_E_OVERFLOW, ""},
      {"i1 from -128", Make(VT_I4, -128), VT_I1, S_OK, "i1:-128"},
      {"r8 rounds half to even", MakeR8(2.5), VT_I4, S_OK, "i4:2"},
      {"r8 rounds 3.5 up", MakeR8(3.5), VT_I4, S_OK, "i4:4"},
      {"r8 too big", MakeR8(3e9), VT_I4, DISP_E_OVERFLOW, ""},
      {"true is -1", Make(VT_BOOL, 1), VT_I4, S_OK, "i4:-1"},
      {"true to ui2 keeps bits", Make(VT_BOOL, 1), VT_UI2, S_OK, "ui2:65535"},
      {"nonzero is true", Make(VT_I4, 42), VT_BOOL, S_OK, "bool:true"},
      {"zero is false", Make(VT_UI1, 0), VT_BOOL, S_OK, "bool:false"},
      {"number to text", Make(VT_I4, -123), VT_BSTR, S_OK, "bstr:-123"},
      {"real to text", MakeR8(1.5), VT_BSTR, S_OK, "bstr:1.5"},
      {"bool to text", Make(VT_BOOL, 1), VT_BSTR, S_OK, "bstr:-1"},
      {"text to i4", Variant(u" 42 "), VT_I4, S_OK, "i4:42"},
      {"text with sign", Variant(u"-7"), VT_I2, S_OK, "i2:-7"},
      {"text fraction rounds", Variant(u"2.5"), VT_I4, S_OK, "i4:2"},
      {"text exponent", Variant(u"1e3"), VT_I4, S_OK, "i4:1000"},
      {"text overflow", Variant(u"99999999999"), VT_I4, DISP_E_OVERFLOW, ""},
      {"text not a number", Variant(u"12abc"), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"empty text", Variant(u""), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"text true", Variant(u"True"), VT_BOOL, S_OK, "bool:true"},
      {"text FALSE", Variant(u"FALSE"), VT_BOOL, S_OK, "bool:false"},
      {"text 0 to bool", Variant(u"0"), VT_BOOL, S_OK, "bool:false"},
      {"text yes to bool", Variant(u"yes"), VT_BOOL, DISP_E_TYPEMISMATCH, ""},
      {"text to r8", Variant(u"0.25"), VT_R8, S_OK, "r8:0.250000"},
      {"empty to i4", Variant(), VT_I4, S_OK, "i4:0"},
      {"empty to text", Variant(), VT_BSTR, S_OK, "bstr:"},
      {"null to i4", Make(VT_NULL, 0), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"error to i4", Make(VT_ERROR, 0), VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"by-ref target", Make(VT_I4, 1), VT_BYREF | VT_I4, DISP_E_BADVARTYPE, ""},
  };
  for (const ChangeCase& c : cases) {
    // A fresh, empty destination for each row, so that after a failure anything but VT_EMPTY shows
    // it was written to.
    Variant dest;
    HRESULT hr = VariantChangeType(&dest, &c.src, 0, c.to);
    EXPECT_EQ(hr, c.hr) << c.what;
    if (hr == S_OK) {
      EXPECT_EQ(Show(dest), c.result) << c.what;
    } else {
      EXPECT_EQ(dest.vt, VT_EMPTY) << c.what << ": destination touched";
    }
  }
}

TEST(VariantChangeTypeTest, DereferencesAndConvertsInPlace) {
  // The test keeps ownership of this string and frees it itself, as the conversion reads it
  // through ref and works on a duplicate.
  BSTR text = SysAllocString(u"15");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &text;
  Variant out;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 15);
  SysFreeString(text);

  Variant v(u"-3");
  // Source and destination are the same variant: the old text is freed only after -3 has been
  // computed from it.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(Show(v), "i4:-3");
  Variant b(true);
  // In place the other way, from a boolean to an owned string. With the flag the text is the word;
  // without it, the table expects "-1".
  ASSERT_EQ(VariantChangeType(&b, &b, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(Show(b), "bstr:True");

  // A failed conversion leaves the destination as it was.
  Variant keep(LONG{9});
  Variant bad(u"x");
  // The conversion has to fail before keep is cleared, otherwise the 9 checked below would be
  // lost.
  EXPECT_EQ(VariantChangeType(&keep, &bad, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Show(keep), "i4:9");
}

}  // namespace
