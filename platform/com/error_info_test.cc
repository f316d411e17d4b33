/*
 * Tests the per-thread error slot, the text made for an HRESULT, and creation from an unknown
 * ProgID. MakeError builds a filled error object, which the first test puts into the slot with
 * SetErrorInfo and takes back with GetErrorInfo or TakeErrorDescription. The order of those steps
 * matters, since a take is expected to leave the slot empty for the next check.
 */
#include "platform/com/error_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/com/bstr.h"

namespace {

using plat::com::BStr;
using plat::com::ComPtr;

ComPtr<IErrorInfo> MakeError(const char16_t* description) {
  ComPtr<ICreateErrorInfo> create;
  EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
  create->SetDescription(const_cast<LPOLESTR>(description));
  create->SetSource(const_cast<LPOLESTR>(u"Vonaril.Vonaril"));
  ComPtr<IErrorInfo> info;
  EXPECT_EQ(create.As(&info), S_OK);
  return info;
}

// The thread's slot: handed over once, empty afterwards, per thread.
TEST(ErrorInfoTest, TheSlotIsPerThreadAndEmptiedByGet) {
  // The temporary smart pointer is gone once this statement ends, so the later GetErrorInfo
  // succeeds only if the slot holds a reference of its own.
  ASSERT_EQ(SetErrorInfo(0, MakeError(u"no session").get()), S_OK);
  std::thread([] {
    IErrorInfo* other = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &other), S_FALSE);
    EXPECT_EQ(other, nullptr);
  }).join();

  IErrorInfo* raw = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &raw), S_OK);
  ComPtr<IErrorInfo> info = ComPtr<IErrorInfo>::Adopt(raw);
  BSTR text = nullptr;
  ASSERT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(std::u16string(BStr::Attach(text).get()), u"no session");
  EXPECT_EQ(GetErrorInfo(0, &raw), S_FALSE);

  SetErrorInfo(0, MakeError(u"gone").get());
  EXPECT_EQ(plat::com::TakeErrorDescription(), "gone");
  // The take before this one emptied the slot, so the same call now gives an empty string.
  EXPECT_EQ(plat::com::TakeErrorDescription(), "");
  SetErrorInfo(0, MakeError(u"cleared").get());
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(GetErrorInfo(0, &raw), S_FALSE);
  EXPECT_EQ(SetErrorInfo(1, nullptr), E_INVALIDARG);
}

// The last two cases have no symbolic name, so their text starts with the number: 126 is 0x7E and
// becomes 0x8007007E, and 0x800A0001 carries 0x00A, that is 10, as its facility.
TEST(ErrorInfoTest, HResultTextNamesTheCode) {
  const struct {
    HRESULT hr;
    const char* text;
  } cases[] = {
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME (0x80020006): unknown name"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG (0x80040154): class not registered"},
      {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION (0x80040200): no such connection"},
      {S_OK, "S_OK (0x00000000): success"},
      {HRESULT_FROM_WIN32(126), "0x8007007E: system error 126"},
      {static_cast<HRESULT>(0x800A0001u), "0x800A0001: failure of facility 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::com::HResultText(c.hr), c.text);
}

TEST(ErrorInfoTest, CreateByProgIdReportsAnUnknownProgId) {
  ::setenv("ZAV_CLASS_REGISTRY", "/nonexistent/zav-classes.reg", 1);
  ComPtr<IErrorInfo> out;
  EXPECT_EQ(plat::com::CreateByProgId(u"No.Such.Class", &out), CO_E_CLASSSTRING);
  EXPECT_FALSE(out);
}

}  // namespace
