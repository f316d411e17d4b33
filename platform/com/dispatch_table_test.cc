/*
 * Drives one member table through each way it can be served: name lookup, Invoke, type information
 * and event firing. Plain C++ thunks work on a small object, constant tables describe them, and
 * the fixture passes reversed arguments to DispInvoke and keeps the result, exception record and
 * argument index for the test to check. The type information tests read the same tables through
 * ITypeInfo. The event test runs the other way, with a sink that stores what it is sent.
 */
#include "platform/com/dispatch_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/type_info.h"

namespace {

using namespace plat::com;

// A small calculator object served from a member table.
struct Calc {
  std::u16string name = u"calc";
  // Raised by Subtract alone, so it shows whether a rejected Subtract call got as far as its
  // thunk. Divide failing inside its own thunk leaves it unchanged.
  int calls = 0;
};

// A static_cast from void* adjusts nothing, so self must have been passed in as a Calc*.
Calc* Self(void* p) { return static_cast<Calc*>(p); }

// Reads lVal without looking at vt because the engine has already converted both arguments to
// VT_I4, and sets only the value because the result is preset to the retval type.
HRESULT Subtract(void* self, VARIANT* a, VARIANT* r) {
  ++Self(self)->calls;
  r->lVal = a[0].lVal - a[1].lVal;
  return S_OK;
}
HRESULT Divide(void*, VARIANT* a, VARIANT* r) {
  // Tested before any output is written, so a failing call leaves no half-filled results and no
  // string behind.
  if (a[1].lVal == 0) return E_INVALIDARG;
  r->lVal = a[0].lVal / a[1].lVal;
  // The table declares these two as by-reference, yet the thunk fills plain values; the engine
  // copies them to the caller afterwards. 17 and 5 give quotient 3 and remainder 2.
  a[2].lVal = a[0].lVal % a[1].lVal;          // out remainder
  a[3].bstrVal = SysAllocString(u"divided");  // out note
  return S_OK;
}
HRESULT Repeat(void*, VARIANT* a, VARIANT* r) {
  std::u16string s;
  // An omitted count reads as 0 here, so leaving it out and passing 0 are the same: "ab" becomes
  // "abab" either way. A negative count skips the loop and gives an empty text.
  LONG times = a[1].lVal == 0 ? 2 : a[1].lVal;  // optional, default 2
  for (LONG k = 0; k < times; ++k) s.append(a[0].bstrVal, SysStringLen(a[0].bstrVal));
  r->bstrVal = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  return S_OK;
}
HRESULT GetName(void* self, VARIANT*, VARIANT* r) {
  // Detach gives up ownership; without it the temporary BStr would free the string while the
  // result still pointed to it.
  r->bstrVal = BStr(Self(self)->name).Detach();
  return S_OK;
}
HRESULT PutName(void* self, VARIANT* a, VARIANT*) {
  // The text is copied, so the stored name does not depend on how long the argument lives.
  Self(self)->name.assign(a[0].bstrVal, SysStringLen(a[0].bstrVal));
  return S_OK;
}

constexpr DispParam kTwo[] = {{"nLeft", VT_I4}, {"nRight", VT_I4}};
// The order is the thunk's index order: Divide reads a[0] and a[1] and fills a[2] and a[3], so
// moving a row here means changing the thunk too.
constexpr DispParam kDivide[] = {{"nLeft", VT_I4},
                                 {"nRight", VT_I4},
                                 {"pRemainder", VT_BYREF | VT_I4, kParamOut},
                                 {"pNote", VT_BYREF | VT_BSTR, kParamOut}};
constexpr DispParam kRepeat[] = {{"bstrText", VT_BSTR},
                                 {"nTimes", VT_I4, kParamIn | kParamOptional}};
constexpr DispParam kName[] = {{"bstrName", VT_BSTR}};
// The get and the put of Name share DISPID 4 and are told apart by kind, which makes five entries
// for four names. The type information test relies on that count and on Divide being at index 1.
constexpr DispMember kMembers[] = {
    {"Subtract", 1, MemberKind::kMethod, kTwo, VT_I4, "pResult", &Subtract},
    {"Divide", 2, MemberKind::kMethod, kDivide, VT_I4, "pQuotient", &Divide},
    {"Repeat", 3, MemberKind::kMethod, kRepeat, VT_BSTR, "pText", &Repeat},
    {"Name", 4, MemberKind::kPropGet, {}, VT_BSTR, "pName", &GetName},
    {"Name", 4, MemberKind::kPropPut, kName, VT_EMPTY, nullptr, &PutName},
};
// {0A1B2C3D-0000-4000-8000-00000000C0DE}
const DispInterface kCalc = {
    "ICalc", {0x0A1B2C3D, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0xC0, 0xDE}}, kMembers, "calculator"};

// Builds DISPPARAMS from arguments written in call order.
class Args {
 public:
  Args& I4(LONG v) {
    Variant x(v);
    v_.push_back(std::move(x));
    return *this;
  }
  Args& Text(const char16_t* s) {
    v_.emplace_back(s);
    return *this;
  }
  Args& Ref(VARIANT ref) {
    Variant x;
    // Copies the raw struct, so the pointer inside still aims at the test's own variable and a
    // write-back shows up there.
    static_cast<VARIANT&>(x) = ref;  // by-reference: owns nothing
    v_.push_back(std::move(x));
    return *this;
  }
  Args& Named(DISPID id) {
    named_.push_back(id);
    return *this;
  }
  // The k-th Named() id goes with the k-th argument counted back from the
  // last one added (rgvarg[k]).
  DISPPARAMS* Params() {
    // Reversal puts the last argument at rgvarg[0]. These are shallow copies whose strings still
    // belong to v_, so the Args object must outlive the call, and Params has to run again after
    // another argument is added.
    rev_.assign(v_.rbegin(), v_.rend());
    dp_ = {rev_.data(), named_.data(), static_cast<UINT>(rev_.size()),
           static_cast<UINT>(named_.size())};
    return &dp_;
  }

 private:
  std::vector<Variant> v_;
  std::vector<VARIANT> rev_;
  std::vector<DISPID> named_;
  DISPPARAMS dp_{};
};

class DispatchTableTest : public ::testing::Test {
 protected:
  HRESULT Call(DISPID id, WORD flags, Args& a) {
    // A marker that is no index of these short argument lists; finding it afterwards proves the
    // engine left puArgErr alone.
    argErr_ = 12345;
    // Cleared so that a value from the preceding call cannot pass for this one's.
    result_ = Variant();
    return DispInvoke(kCalc, &calc_, id, flags, a.Params(), &result_, &ei_, &argErr_);
  }
  Calc calc_;
  Variant result_;
  // Call does not reset this, so it carries over from one call to the next within a test.
  EXCEPINFO ei_{};
  UINT argErr_ = 0;
};

TEST_F(DispatchTableTest, GetIDsOfNamesIgnoresCaseAndNamesParameters) {
  const char16_t* names[] = {u"DIVIDE", u"nright", u"pRemainder"};
  DISPID ids[3];
  EXPECT_EQ(DispGetIDsOfNames(kCalc, const_cast<LPOLESTR*>(names), 3, ids), S_OK);
  // The first id is the DISPID of Divide, while the other two are 0-based parameter positions, so
  // the two 2s mean different things.
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 2);

  const char16_t* unknown[] = {u"Subtract", u"nMiddle"};
  EXPECT_EQ(DispGetIDsOfNames(kCalc, const_cast<LPOLESTR*>(unknown), 2, ids), DISP_E_UNKNOWNNAME);
  // An unknown parameter name spoils only its own slot; the member's id is still delivered.
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  const char16_t* none[] = {u"Multiply"};
  EXPECT_EQ(DispGetIDsOfNames(kCalc, const_cast<LPOLESTR*>(none), 1, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(DispatchTableTest, ArgumentsArriveInDeclarationOrderWithCoercion) {
  Args a;
  // The text is converted to the number 3 despite its blanks, so the thunk computes 10 - 3.
  a.I4(10).Text(u" 3 ");  // Subtract(10, " 3 ")
  ASSERT_EQ(Call(1, DISPATCH_METHOD, a), S_OK);
  EXPECT_EQ(result_.vt, VT_I4);
  EXPECT_EQ(result_.lVal, 7);

  // Named arguments: Subtract(nRight:=1, nLeft:=5).
  Args n;
  // After reversal rgvarg is {1, 5} and the named ids are {1, 0}, paired index by index: 1 goes to
  // nRight and 5 to nLeft, which gives 4.
  n.I4(5).I4(1).Named(1).Named(0);
  ASSERT_EQ(Call(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, n), S_OK);
  EXPECT_EQ(result_.lVal, 4);
}

TEST_F(DispatchTableTest, OutParametersAreWrittenBack) {
  LONG remainder = -1;
  BSTR note = SysAllocString(u"old");  // replaced (and freed) by the write-back
  VARIANT r1{}, r2{};
  r1.vt = VT_BYREF | VT_I4;
  r1.plVal = &remainder;
  r2.vt = VT_BYREF | VT_BSTR;
  r2.pbstrVal = &note;
  Args a;
  a.I4(17).I4(5).Ref(r1).Ref(r2);
  ASSERT_EQ(Call(2, DISPATCH_METHOD, a), S_OK);
  EXPECT_EQ(result_.lVal, 3);
  EXPECT_EQ(remainder, 2);
  EXPECT_EQ(std::u16string(note), u"divided");
  // The write-back left a new string in the caller's variable, and the caller has to free it.
  SysFreeString(note);

  // A VARIANT by reference receives the typed value; a by-value argument is
  // accepted and left alone.
  Variant slot;
  VARIANT r3{};
  r3.vt = VT_BYREF | VT_VARIANT;
  r3.pvarVal = &slot;
  Args b;
  // 9 divided by 4 leaves 1, which reaches slot as a VT_I4. The plain 0 fills the pNote position
  // only to make the argument count right.
  b.I4(9).I4(4).Ref(r3).I4(0);
  ASSERT_EQ(Call(2, DISPATCH_METHOD, b), S_OK);
  EXPECT_EQ(slot.vt, VT_I4);
  EXPECT_EQ(slot.lVal, 1);
}

TEST_F(DispatchTableTest, OptionalParameterAndProperties) {
  Args a;
  a.Text(u"ab");
  ASSERT_EQ(Call(3, DISPATCH_METHOD, a), S_OK);
  EXPECT_EQ(std::u16string(result_.bstrVal), u"abab");

  Args put;
  // The new value travels as an argument named DISPID_PROPERTYPUT, yet the thunk receives it as
  // ordinary parameter 0.
  put.Text(u"renamed").Named(DISPID_PROPERTYPUT);
  ASSERT_EQ(Call(4, DISPATCH_PROPERTYPUT, put), S_OK);
  EXPECT_EQ(calc_.name, u"renamed");
  Args get;
  ASSERT_EQ(Call(4, DISPATCH_PROPERTYGET, get), S_OK);
  EXPECT_EQ(std::u16string(result_.bstrVal), u"renamed");
}

TEST_F(DispatchTableTest, Errors) {
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    // Held by value: the chained calls return a reference to a temporary, which is copied here
    // before it dies. Params runs later, on the copy, so its pointers never refer to the
    // temporary.
    Args args;
    HRESULT hr;
    UINT argErr;  // 12345: untouched
  };
  // The thunk failure must stay last, because the checks after the loop read the exception record
  // it leaves. In the case with a single value named 1, nRight is supplied and nLeft is not, hence
  // a missing parameter rather than a wrong count.
  Case cases[] = {
      {"no such member", 99, DISPATCH_METHOD, Args().I4(1), DISP_E_MEMBERNOTFOUND, 12345},
      {"method called as put", 1, DISPATCH_PROPERTYPUT, Args().I4(1).I4(2), DISP_E_MEMBERNOTFOUND,
       12345},
      {"too few", 1, DISPATCH_METHOD, Args().I4(1), DISP_E_BADPARAMCOUNT, 12345},
      {"too many", 1, DISPATCH_METHOD, Args().I4(1).I4(2).I4(3), DISP_E_BADPARAMCOUNT, 12345},
      // Subtract(1, "x"): the second argument is rgvarg[0].
      {"mismatch second", 1, DISPATCH_METHOD, Args().I4(1).Text(u"x"), DISP_E_TYPEMISMATCH, 0},
      {"mismatch first", 1, DISPATCH_METHOD, Args().Text(u"x").I4(1), DISP_E_TYPEMISMATCH, 1},
      {"named id out of range", 1, DISPATCH_METHOD, Args().I4(1).I4(2).Named(7),
       DISP_E_PARAMNOTFOUND, 0},
      {"named required missing", 1, DISPATCH_METHOD, Args().I4(2).Named(1), DISP_E_PARAMNOTOPTIONAL,
       12345},
      {"thunk failure", 2, DISPATCH_METHOD, Args().I4(1).I4(0).I4(0).I4(0), DISP_E_EXCEPTION,
       12345},
  };
  for (Case& c : cases) {
    EXPECT_EQ(Call(c.id, c.flags, c.args), c.hr) << c.what;
    EXPECT_EQ(argErr_, c.argErr) << c.what;
  }
  EXPECT_EQ(ei_.scode, E_INVALIDARG);
  // Attach takes over the string the engine allocated, so it is freed at the end of this
  // statement.
  EXPECT_EQ(BStr::Attach(ei_.bstrSource).view(), u"ICalc");
  EXPECT_EQ(calc_.calls, 0);  // no failed call reached the member
}

TEST(DispatchTypeInfoTest, ServedFromTheTable) {
  ComPtr<ITypeInfo> ti;
  ASSERT_EQ(CreateDispTypeInfo(kCalc, ti.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, kCalc.iid));
  EXPECT_EQ(attr->cFuncs, 5);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  ti->ReleaseTypeAttr(attr);

  FUNCDESC* fd = nullptr;
  // The index is the position in the table, not the DISPID: entry 1 is Divide, whose DISPID is 2.
  ASSERT_EQ(ti->GetFuncDesc(1, &fd), S_OK);
  EXPECT_EQ(fd->memid, 2);
  EXPECT_EQ(fd->invkind, INVOKE_FUNC);
  ASSERT_EQ(fd->cParams, 4);
  EXPECT_EQ(fd->lprgelemdescParam[2].vt, VT_BYREF | VT_I4);
  EXPECT_EQ(fd->lprgelemdescParam[2].wParamFlags, PARAMFLAG_FOUT);
  EXPECT_EQ(fd->elemdescFunc.vt, VT_I4);
  ti->ReleaseFuncDesc(fd);
  EXPECT_EQ(ti->GetFuncDesc(5, &fd), TYPE_E_ELEMENTNOTFOUND);

  BSTR names[3];
  UINT count = 0;
  // Takes a DISPID, unlike GetFuncDesc. The member's name comes first and its parameter names
  // follow in order.
  ASSERT_EQ(ti->GetNames(1, names, 3, &count), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::u16string(names[0]), u"Subtract");
  EXPECT_EQ(std::u16string(names[2]), u"nRight");
  for (UINT k = 0; k < count; ++k) SysFreeString(names[k]);

  // Invoke through the type info on an instance.
  Calc calc;
  Variant args[2] = {Variant(LONG{2}), Variant(LONG{8})};  // reversed: Subtract(8, 2)
  DISPPARAMS dp = {args, nullptr, 2, 0};
  Variant result;
  // The instance must be the very pointer the thunks cast back, here a Calc*.
  ASSERT_EQ(ti->Invoke(&calc, 1, DISPATCH_METHOD, &dp, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.lVal, 6);

  BStr doc, name;
  ASSERT_EQ(ti->GetDocumentation(MEMBERID_NIL, name.out(), doc.out(), nullptr, nullptr), S_OK);
  EXPECT_EQ(name.view(), u"ICalc");
  EXPECT_EQ(doc.view(), u"calculator");
}

TEST(CoClassTypeInfoTest, DefaultSourceAndImplementedInterfaces) {
  static const DispInterface events = {"_ICalcEvents", {0x0A1B2C3E, 0, 0x4000, {0x80}}, {}};
  // Both interfaces carry the default flag; the source flag is what singles out the event
  // interface for DefaultSourceIid.
  static const CoClassInterface impl[] = {{&kCalc, IMPLTYPEFLAG_FDEFAULT},
                                          {&events, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
  static const CoClassDesc coclass = {"Calc", {0x0A1B2C3F, 0, 0x4000, {0x80}}, impl};
  EXPECT_TRUE(IsEqualGUID(DefaultSourceIid(coclass), events.iid));

  ComPtr<ITypeInfo> ti;
  ASSERT_EQ(CreateCoClassTypeInfo(coclass, ti.put()), S_OK);
  INT flags = 0;
  ASSERT_EQ(ti->GetImplTypeFlags(1, &flags), S_OK);
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
  HREFTYPE ref = 0;
  // Resolving takes two steps: the index gives a reference handle, and the same type information
  // turns that handle into the interface's own.
  ASSERT_EQ(ti->GetRefTypeOfImplType(1, &ref), S_OK);
  ComPtr<ITypeInfo> src;
  ASSERT_EQ(ti->GetRefTypeInfo(ref, src.put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(src->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, events.iid));
  src->ReleaseTypeAttr(attr);
}

// A sink that records what an event firing delivers.
class RecordingSink final : public ComObject<RecordingSink, IDispatch> {
 public:
  using ComObject::ComObject;
  // Firing an event goes straight to Invoke with a known DISPID, so the lookup methods can stay
  // unimplemented.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* dp,
                                   VARIANT* result, EXCEPINFO*, UINT*) override {
    id_ = id;
    lcid_ = lcid;
    flags_ = flags;
    hadResult_ = result != nullptr;
    named_ = dp->cNamedArgs;
    args_.clear();
    // Stored as Variants of its own, because the test reads them after the firing has ended and
    // its arguments may be gone.
    for (UINT k = 0; k < dp->cArgs; ++k) args_.emplace_back(dp->rgvarg[k]);
    return S_OK;
  }
  DISPID id_ = 0;
  LCID lcid_ = 0;
  WORD flags_ = 0;
  // This and named_ start at values the test rejects, so a sink that was never invoked fails the
  // checks.
  bool hadResult_ = true;
  UINT named_ = 99;
  std::vector<Variant> args_;  // as received (reversed)
};

TEST(FireEventTest, BuildsReversedTypedArguments) {
  static constexpr DispParam params[] = {
      {"nResult", VT_I4}, {"bstrPhone", VT_BSTR}, {"nCount", VT_I4}};
  static constexpr DispMember ev = {"EventThing", 0x66, MemberKind::kMethod, params};
  ComPtr<RecordingSink> sink = ComPtr<RecordingSink>::Adopt(new RecordingSink(nullptr));

  EventArgs args(ev);
  // The count is given as the text "12" although nCount is VT_I4; Add keeps it as it is, and the
  // conversion happens on firing.
  args.Add(LONG{-1}).Add(u"0101234").Add(Variant(u"12"));
  ASSERT_EQ(FireEvent(sink.get(), args), S_OK);
  EXPECT_EQ(sink->id_, 0x66);
  EXPECT_EQ(sink->lcid_, LOCALE_USER_DEFAULT);
  EXPECT_EQ(sink->flags_, DISPATCH_METHOD);
  EXPECT_FALSE(sink->hadResult_);
  EXPECT_EQ(sink->named_, 0u);
  ASSERT_EQ(sink->args_.size(), 3u);
  EXPECT_EQ(sink->args_[0].vt, VT_I4);  // the last argument first, converted
  EXPECT_EQ(sink->args_[0].lVal, 12);
  EXPECT_EQ(std::u16string(sink->args_[1].bstrVal), u"0101234");
  EXPECT_EQ(sink->args_[2].lVal, -1);

  EventArgs wrongCount(ev);
  wrongCount.Add(LONG{1});
  EXPECT_EQ(FireEvent(sink.get(), wrongCount), E_INVALIDARG);
  EventArgs wrongType(ev);
  // "x" cannot become the VT_I4 that nResult wants, although the number of values is right.
  wrongType.Add(u"x").Add(u"y").Add(LONG{1});
  EXPECT_EQ(FireEvent(sink.get(), wrongType), DISP_E_TYPEMISMATCH);
}

}  // namespace
