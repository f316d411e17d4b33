/*
 * Drives the session methods through the IZavAdi interface while a fake session takes the place of
 * the real engine. LogIn or a Login call makes the object create its session, which the tests then
 * reach as f.last to set flags, phones and answers and to read what the object passed on. Results
 * are checked in the err and detail out values, since most refusals still return S_OK. Methods
 * with a throttle slot depend on the wall clock, so tests that call them repeatedly shift it
 * between calls, and some freeze it first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <stdexcept>

#include "automation/test_support.h"
#include "platform/base/clock.h"

namespace vonaril {
namespace {

using namespace vonaril::testing;
using plat::com::BStr;

// One row of the Login table: the arguments to pass and the err and detail expected back. The
// force and auto-relogin options are missing because the test passes them as fixed values.
struct LoginCase {
  const char* what;
  LONG connectOpt;
  const char* partnerCode;
  const char* partnerPassword;
  LONG idType;
  const char* loginId;  // nullptr: absent
  const char* loginPassword;
  LONG notiSeconds;
  LONG err;
  LONG detail;
};

// Test names show the case, not the bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.what; }

class LoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginTest, ChecksArgumentsInOrder) {
  const LoginCase& c = GetParam();
  FakeFactory f;
  auto obj = NewObject();
  BStr pc = B(c.partnerCode), pp = B(c.partnerPassword);
  // A null loginId gives an empty BStr, so that Login sees an absent argument rather than an empty
  // text.
  BStr id = c.loginId ? B(c.loginId) : BStr(), pw = B(c.loginPassword);
  // Both start at 1 so that an expected 0 proves that the method wrote it.
  LONG err = 1, detail = 1;
  ASSERT_EQ(S_OK, obj->Login(c.connectOpt, pc.get(), pp.get(), c.idType, id.get(), pw.get(), 0, 1,
                             c.notiSeconds, &detail, &err));
  EXPECT_EQ(c.err, err) << c.what;
  EXPECT_EQ(c.detail, detail) << c.what;
  // The fake session must exist even for refused arguments, because Login creates the engine
  // before it checks them. The count below then shows that a refused login did not reach it.
  ASSERT_NE(f.last, nullptr);
  EXPECT_EQ(c.err == 0 ? 1u : 0u, f.last->logins.size()) << c.what;
}

// Lengths count ANSI (code page 949) bytes: one Hangul syllable is two bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoginTest,
    ::testing::Values(
        LoginCase{"accepted", 11, "AB12", "partnerpw", 1, "user01", "secret", 5, 0, 0},
        LoginCase{"connect option 10", 10, "AB12", "partnerpw", 1, "user01", "secret", 0, -100401,
                  1},
        LoginCase{"3-char partner code", 12, "AB1", "partnerpw", 1, "user01", "secret", 0, -100401,
                  2},
        LoginCase{"partner code of two Hangul", 12, "\xEA\xB0\x80\xEB\x82\x98", "partnerpw", 1,
                  "user01", "secret", 0, 0, 0},
        LoginCase{"short partner password", 12, "AB12", "1234567", 1, "user01", "secret", 0,
                  -100401, 3},
        LoginCase{"id type 4", 12, "AB12", "partnerpw", 4, "user01", "secret", 0, -100401, 4},
        LoginCase{"type 3 with 7-char id", 12, "AB12", "partnerpw", 3, "abcdefg", "secret", 0,
                  -100401, 5},
        LoginCase{"absent login id", 12, "AB12", "partnerpw", 1, nullptr, "secret", 0, -100401, 5},
        LoginCase{"short login password", 12, "AB12", "partnerpw", 1, "user01", "abc", 0, -100401,
                  6},
        LoginCase{"noti seconds 6", 12, "AB12", "partnerpw", 1, "user01", "secret", 6, -100401, 9}),
    [](const auto& info) {
      // GoogleTest accepts just letters, digits and underscores in these names, so "id type 4"
      // becomes "id_type_4". The descriptions must stay different after this replacement, since
      // duplicate names are rejected.
      std::string n = info.param.what;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Members are built in the order written and destroyed in reverse, so obj gives up its reference
// while the fake factory is still there.
class SessionMethodsTest : public ::testing::Test {
 protected:
  // The clock is shared by the tests of this process; without the reset a frozen or shifted time
  // would carry over into the next one.
  void TearDown() override { plat::ResetClock(); }
  FakeFactory f;
  plat::com::ComPtr<IZavAdi> obj = NewObject();
  LONG err = 1, detail = 1;
};

TEST_F(SessionMethodsTest, WithoutAnEngineLoginAndLogoutReportNoEngine) {
  // A factory that returns null makes EnsureEngine fail. Login reports this itself and Logout gets
  // the same pair from CheckState, as engine_ is still null.
  SetSessionFactory([](SessionHost&) { return std::unique_ptr<SessionPort>(); });
  auto pc = B("AB12"), pp = B("partnerpw"), id = B("user01"), pw = B("secret");
  obj->Login(11, pc.get(), pp.get(), 1, id.get(), pw.get(), 0, 0, 0, &detail, &err);
  EXPECT_EQ(-100101, err);
  EXPECT_EQ(1, detail);
  obj->Logout(&detail, &err);
  EXPECT_EQ(-100101, err);
  EXPECT_EQ(1, detail);
}

TEST_F(SessionMethodsTest, SecondLoginWithinASecondIsRefusedWhateverItsArguments) {
  // With the time frozen, the second call comes zero seconds after the first however slowly the
  // test runs.
  plat::FixWallTime(plat::WallNow());
  // The empty flags keep loggedIn false; otherwise the call after the shift would stop at the
  // already-logged-in answer and not reach the argument checks.
  LogIn(obj.get(), f, {});
  obj->Login(10, nullptr, nullptr, 9, nullptr, nullptr, 0, 0, 9, &detail, &err);
  EXPECT_EQ(-100201, err);
  EXPECT_EQ(0, detail);
  // Exactly one second is enough for the throttle. The same bad arguments then get -100401 instead
  // of -100201, which shows that the throttle is checked first.
  plat::ShiftClock(std::chrono::milliseconds(1000));
  obj->Login(10, nullptr, nullptr, 9, nullptr, nullptr, 0, 0, 9, &detail, &err);
  EXPECT_EQ(-100401, err);
}

TEST_F(SessionMethodsTest, LoginWhileLoggedInTellsSameFromOtherAccount) {
  plat::FixWallTime(plat::WallNow());
  LogIn(obj.get(), f, kLoggedInFlags);
  // The first row repeats the account in use; the others each change one of ID, type and password,
  // and one difference is enough for detail 0.
  struct {
    const char* id;
    const char* pw;
    LONG type;
    LONG detail;
  } cases[] = {{"user01", "secret", 1, 1},
               {"other01", "secret", 1, 0},
               {"user01", "secret", 2, 0},
               {"user01", "wrong!", 1, 0}};
  for (const auto& c : cases) {
    // Moves past the throttle, which Login checks before it looks at loggedIn.
    plat::ShiftClock(std::chrono::milliseconds(1100));
    auto pc = B("AB12"), pp = B("partnerpw"), id = B(c.id), pw = B(c.pw);
    // Refused before the argument checks: connect option 10 is not looked at.
    obj->Login(10, pc.get(), pp.get(), c.type, id.get(), pw.get(), 0, 0, 0, &detail, &err);
    EXPECT_EQ(-210101, err) << c.id;
    EXPECT_EQ(c.detail, detail) << c.id << " " << c.pw << " " << c.type;
  }
}

TEST_F(SessionMethodsTest, StateCheckRunsInItsOrder) {
  LogIn(obj.get(), f, {});
  // The failing rows leave later flags set, so the expected detail shows which check came first:
  // row two lacks partner authentication while loggedIn is true, and must give 3, not 4.
  // CheckState does not return -600301, so that value marks a call that got past it.
  struct {
    bool running;
    SessionFlags flags;
    LONG logoutErr, logoutDetail, featureErr, featureDetail, chosenErr;
  } cases[] = {
      {false, kActiveFlags, -100101, 2, -100101, 2, -100101},
      {true, {false, true, true, true, true, true}, -100101, 3, -100101, 3, -100101},
      {true, {true, false, true, true, true, true}, -100101, 4, -100101, 4, -100101},
      {true, kLoggedInFlags, 0, 0, -100102, 1, -100102},
      // Phone chosen but identity refused: chosen-class methods pass, the rest not.
      {true, {true, true, true, false, false, false}, 0, 0, -100102, 1, -600301},
      {true, kActiveFlags, 0, 0, -600301, 0, -600301},
  };
  for (const auto& c : cases) {
    // Sets the state afresh for each row, so that a Logout accepted in one row does not decide the
    // next.
    f.last->SetState(c.running, c.flags);
    obj->Logout(&detail, &err);
    EXPECT_EQ(c.logoutErr, err);
    EXPECT_EQ(c.logoutDetail, detail);
    // Rows that pass the state check reach the throttle; without the shift they could get -100201
    // instead of the expected code.
    plat::ShiftClock(std::chrono::milliseconds(1100));
    auto phone = B("01012345678");
    obj->Call_Start(phone.get(), &detail, &err);
    EXPECT_EQ(c.featureErr, err);
    EXPECT_EQ(c.featureDetail, detail);
    obj->SMS_FreeCnt_GetInfo(&detail, &err);
    EXPECT_EQ(c.chosenErr, err);
  }
  // Logout on a dropped connection also reports login state (-2, 0).
  ASSERT_EQ(1u, f.last->loginStates.size());
  // One row has running set to false, so a single entry also shows that the other refusals report
  // no login state.
  EXPECT_EQ(std::make_pair(-2, 0), f.last->loginStates[0]);
}

TEST_F(SessionMethodsTest, FeatureFrameThrottlesAndHandsConvertedArgumentsOn) {
  plat::FixWallTime(plat::WallNow());
  LogIn(obj.get(), f);
  // Makes the fake answer success, so that a nonzero err below has to come from the object's own
  // checks.
  f.last->featureAnswer = {0, 0};
  auto msg = B("\xEC\x95\x88\xEB\x85\x95");  // two Hangul syllables
  obj->SMS_Reserve(msg.get(), nullptr, &detail, &err);
  EXPECT_EQ(0, err);
  // SMS_Send shares SMS_Reserve's slot.
  obj->SMS_Send(msg.get(), &detail, &err);
  // The clock has not moved since SMS_Reserve, so the shared slot refuses this call. It does not
  // reach the fake, and one recorded request remains.
  EXPECT_EQ(-100201, err);
  ASSERT_EQ(1u, f.last->features.size());
  const FeatureCall& call = f.last->features[0];
  EXPECT_STREQ("SMS_Reserve", call.name);
  EXPECT_EQ(0x1f8, call.dispid);
  ASSERT_EQ(2u, call.args.size());
  ASSERT_TRUE(call.args[0].text);
  EXPECT_EQ("\xBE\xC8\xB3\xE7", *call.args[0].text);  // the same text in code page 949
  EXPECT_FALSE(call.args[1].text) << "an absent BSTR stays absent";
  // Staging adds have no throttle.
  auto phone = B("01012345678");
  obj->MultiCall_CalleePhone_Add(phone.get(), &detail, &err);
  obj->MultiCall_CalleePhone_Add(phone.get(), &detail, &err);
  // One SMS_Reserve and two adds make 3; the refused SMS_Send is not among them.
  EXPECT_EQ(3u, f.last->features.size());
}

// Texts reach the feature as the code page converts them, the ASCII ones
// (narrowed without the converter) byte for byte the same; a character whose
// low byte is ASCII is not taken for that byte.
TEST_F(SessionMethodsTest, FeatureArgumentsAreTheCodePagesText) {
  struct Case {
    const char* what;
    std::u16string text;
    const char* expected;  // nullptr: whatever the code page's conversion gives
  };
  const Case cases[] = {
      {"digits", u"01012345678", "01012345678"},
      {"empty", u"", ""},
      {"ASCII edges", u"\x01 ~\x7f", "\x01 ~\x7f"},
      {"longer than a short string", std::u16string(40, u'7'),
       "7777777777777777777777777777777777777777"},
      {"Hangul", u"\uC548\uB155", "\xBE\xC8\xB3\xE7"},
      {"ASCII then Hangul", u"010-\uAC00", nullptr},
      {"low byte 0x41", u"\u0141", nullptr},
      {"low byte 0x30 between ASCII", u"A\u0130B", nullptr},
      {"Latin-1", u"caf\u00E9", nullptr},
      {"lone surrogate", std::u16string(1, char16_t{0xD800}), nullptr},
  };
  LogIn(obj.get(), f);
  f.last->featureAnswer = {0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two equal texts fill both parameters of the method, so the conversion is checked for each of
    // them.
    BStr text(c.text), again(c.text);
    // Drops the previous row's request, so that features[0] belongs to this one.
    f.last->features.clear();
    obj->SMS_Send_CalleePhone_Add(text.get(), again.get(), &detail, &err);
    ASSERT_EQ(1u, f.last->features.size());
    const FeatureCall& call = f.last->features[0];
    ASSERT_EQ(2u, call.args.size());
    // The converter's own result is the reference for each row. Where expected is given, the
    // literal also pins the exact bytes, so that an error shared by both paths would show up.
    const std::string converted = plat::WideToAnsi(c.text);
    for (const FeatureArg& a : call.args) {
      ASSERT_TRUE(a.text);
      EXPECT_EQ(converted, *a.text);
      if (c.expected) {
        EXPECT_EQ(c.expected, *a.text);
      }
    }
    // Catches narrowing by truncation: U+0141 has the low byte 0x41, and cutting it down would
    // give "A". The mixed text with U+0130 is longer than one unit and relies on the comparison
    // with the converter above.
    if (c.text.size() == 1 && c.text[0] > 0x7f) {
      EXPECT_NE(std::string(1, static_cast<char>(c.text[0] & 0xff)), *call.args[0].text);
    }
  }
}

// An exception inside a member never reaches the host: the member answers
// E_OUTOFMEMORY or E_UNEXPECTED, called through the vtable or through
// IDispatch, and the object goes on serving.
TEST_F(SessionMethodsTest, AnExceptionInsideAMemberBecomesItsHresult) {
  struct Case {
    const char* what;
    // An exception_ptr lets one table hold exceptions with no common base, here even a plain int.
    std::exception_ptr thrown;
    HRESULT expected;
  };
  const Case cases[] = {
      {"bad_alloc", std::make_exception_ptr(std::bad_alloc()), E_OUTOFMEMORY},
      {"runtime_error", std::make_exception_ptr(std::runtime_error("broken")), E_UNEXPECTED},
      {"not an exception class", std::make_exception_ptr(42), E_UNEXPECTED},
  };
  plat::FixWallTime(plat::WallNow());
  LogIn(obj.get(), f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.last->featureThrows = c.thrown;
    plat::ShiftClock(std::chrono::milliseconds(1000));  // past the throttle slot
    EXPECT_EQ(c.expected, obj->CallConf_GetInfo(&detail, &err));

    // The direct call has just used the throttle slot, so the call through Invoke needs a shift of
    // its own to reach the throwing feature.
    plat::ShiftClock(std::chrono::milliseconds(1000));
    DISPID id = 0;
    std::u16string name = u"CallConf_GetInfo";
    LPOLESTR names[] = {name.data()};
    ASSERT_EQ(S_OK, obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    LONG outDetail = 0;
    VARIANT args[1];  // pErrDetail; pErr is the result
    args[0].vt = VT_I4 | VT_BYREF;
    args[0].plVal = &outDetail;
    DISPPARAMS params{args, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    // Invoke reports a failed member as DISP_E_EXCEPTION and puts the member's own HRESULT in
    // scode, so both are checked.
    EXPECT_EQ(DISP_E_EXCEPTION,
              obj->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr));
    EXPECT_EQ(c.expected, info.scode);
    // The caller of Invoke owns the EXCEPINFO strings. SysFreeString accepts null, so fields left
    // unset need no test.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    VariantClear(&result);
  }
  // Stops the throwing, so that the last call shows the same object working again after six failed
  // ones.
  f.last->featureThrows = nullptr;
  f.last->featureAnswer = {0, 0};
  plat::ShiftClock(std::chrono::milliseconds(1000));
  EXPECT_EQ(S_OK, obj->CallConf_GetInfo(&detail, &err));
  EXPECT_EQ(0, err);
}

TEST_F(SessionMethodsTest, SetUsingPhoneLooksTheNumberUpByItsDigits) {
  plat::FixWallTime(plat::WallNow());
  LogIn(obj.get(), f, kActiveFlags);
  // The first field is the position code handed to the session on a match. The entry with code 0
  // is listed but cannot be selected.
  f.last->SetPhones({{7, "office", "0212345678", 2}, {0, "dead", "01099998888", 2}});
  struct {
    const char* text;
    LONG err, detail;
    int activated;
  } cases[] = {
      {"02-1234-5678", 0, 0, 7},
      {"12-34-56", -100401, 1, 0},  // 8 characters, 6 digits
      {"0299990000", -210201, 1, 0},
      {"010-9999-8888", -210201, 1, 0},  // listed with position code 0
  };
  for (const auto& c : cases) {
    plat::ShiftClock(std::chrono::milliseconds(1100));
    f.last->activated.clear();
    // The previous call cleared the activation flags. Setting them again makes the last check of
    // the loop prove that this call cleared them, refused or not.
    f.last->SetState(true, kActiveFlags);
    auto t = B(c.text);
    obj->SetUsingPhone(t.get(), &detail, &err);
    EXPECT_EQ(c.err, err) << c.text;
    EXPECT_EQ(c.detail, detail) << c.text;
    // An activated value of 0 in the table means that no phone may reach the session.
    EXPECT_EQ(c.activated ? 1u : 0u, f.last->activated.size()) << c.text;
    EXPECT_FALSE(f.last->Flags().phoneSelected) << "activation flags are cleared first";
  }
}

TEST_F(SessionMethodsTest, AddCountsAndUsingPhoneRunTheActiveStateCheck) {
  LONG n = 0;
  // No login has happened yet, so there is no engine. This getter has no error parameter and
  // returns the code in place of the count.
  obj->get_nSMS_Send_CalleePhone_AddCnt(&n);
  EXPECT_EQ(-100101, n);
  plat::com::Variant v;
  obj->get_GetData_UsingPhone(&v);
  EXPECT_EQ(VT_I4, v.vt);
  EXPECT_EQ(-100101, v.lVal);
  LogIn(obj.get(), f, kLoggedInFlags);
  // A fresh Variant, because the getter runs VariantInit on its output, which would drop earlier
  // contents without freeing them.
  plat::com::Variant w;
  obj->get_GetData_UsingPhone(&w);
  EXPECT_EQ(-100102, w.lVal);
  f.last->SetState(true, kActiveFlags);
  // n still holds -100101 from the first call, so the 0 must have been written by this one.
  obj->get_nSMS_Send_CalleePhone_AddCnt(&n);
  EXPECT_EQ(0, n);
}

}  // namespace
}  // namespace vonaril
