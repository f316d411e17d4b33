// The dispatch shell: its command language, its value forms, and whole
// scripts run against a small phone-manager-like component built here on the
// dispatch-table engine (methods with out-parameters, a property, a failing
// method, a connection point, a list event whose rows can be read only while
// it is being raised).
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

#include "hosts/dispatch_shell_command.h"
#include "hosts/dispatch_shell_connect.h"
#include "hosts/dispatch_shell_engine.h"
#include "hosts/dispatch_shell_format.h"
#include "hosts/dispatch_shell_list_events.h"
#include "platform/base/codepage.h"
#include "platform/com/apartment.h"
#include "platform/com/com_object.h"
#include "platform/com/global_interface_table.h"
#include "platform/com/message.h"
#include "platform/com/type_info.h"

namespace zavsh {
namespace {

using plat::com::BStr;
using plat::com::ComPtr;
using plat::com::Variant;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Command language

struct ParseCase {
  const char* line;
  Verb verb;
  const char* name;
  std::vector<Arg> args;
  std::chrono::milliseconds duration;
  const char* text;
};

TEST(DispatchShellCommand, ParsesEveryVerbAndArgumentForm) {
  const ParseCase cases[] = {
      {"call Add 1 -2", Verb::kCall, "Add", {Arg::Int(1), Arg::Int(-2)}, 0ms, ""},
      {"  call  Add\t0x10 0xffffffff  ", Verb::kCall, "Add", {Arg::Int(16), Arg::Int(-1)}, 0ms, ""},
      {"call Add -2147483648 2147483647",
       Verb::kCall,
       "Add",
       {Arg::Int(INT32_MIN), Arg::Int(INT32_MAX)},
       0ms,
       ""},
      {R"(call Greet "a \"b\" \\ c\n\t" null "")",
       Verb::kCall,
       "Greet",
       {Arg::String("a \"b\" \\ c\n\t"), Arg::Null(), Arg::String("")},
       0ms,
       ""},
      {R"(call Greet "# not a comment" # but this is)",
       Verb::kCall,
       "Greet",
       {Arg::String("# not a comment")},
       0ms,
       ""},
      {"call Greet \"전화 번호\"", Verb::kCall, "Greet", {Arg::String("전화 번호")}, 0ms, ""},
      {"get Level", Verb::kGet, "Level", {}, 0ms, ""},
      {"get GetData_PhoneList 1 0 \"szPhone\"",
       Verb::kGet,
       "GetData_PhoneList",
       {Arg::Int(1), Arg::Int(0), Arg::String("szPhone")},
       0ms,
       ""},
      {"put Level 5", Verb::kPut, "Level", {Arg::Int(5)}, 0ms, ""},
      {"members", Verb::kMembers, "", {}, 0ms, ""},
      {"events", Verb::kEvents, "", {}, 0ms, ""},
      {"wait EventLogin", Verb::kWait, "EventLogin", {}, kDefaultWait, ""},
      {"wait any 0.5", Verb::kWait, "any", {}, 500ms, ""},
      {"sleep 2", Verb::kSleep, "", {}, 2000ms, ""},
      {"echo  two  spaces # kept", Verb::kEcho, "", {}, 0ms, " two  spaces # kept"},
      {"echo", Verb::kEcho, "", {}, 0ms, ""},
      {"quit", Verb::kQuit, "", {}, 0ms, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedLine p = ParseLine(c.line);
    ASSERT_EQ(p.error, "");
    ASSERT_TRUE(p.command.has_value());
    EXPECT_EQ(p.command->verb, c.verb);
    EXPECT_EQ(p.command->name, c.name);
    EXPECT_EQ(p.command->args, c.args);
    EXPECT_EQ(p.command->duration, c.duration);
    EXPECT_EQ(p.command->text, c.text);
  }
}

TEST(DispatchShellCommand, BlankAndCommentLinesAreNothing) {
  for (const char* line : {"", "   ", "\t\r", "# call Add 1 2", "   #x"}) {
    ParsedLine p = ParseLine(line);
    EXPECT_FALSE(p.command.has_value()) << line;
    EXPECT_EQ(p.error, "") << line;
  }
}

TEST(DispatchShellCommand, RejectsMalformedLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"call", "needs a member name"},
      {"call 1x", "not a name"},
      {"call Add 2147483648", "out of 32-bit range"},
      {"call Add -2147483649", "out of 32-bit range"},
      {"call Add 0x100000000", "out of 32-bit range"},
      {"call Add --5", "not an integer"},
      {"call Add foo", "not an integer, string or null"},
      {"call Add 12abc", "not an integer"},
      {R"(call Greet "abc)", "unterminated string"},
      {R"(call Greet "abc\")", "unterminated string"},
      {R"(call Greet "a"b)", "text after closing quote"},
      {R"(call Greet a"b")", "quote inside a word"},
      {R"(call Greet "\q")", "unknown escape"},
      {"put Level", "exactly one value"},
      {"put Level 1 2", "exactly one value"},
      {"wait", "needs an event name"},
      {"wait EventLogin soon", "not a number of seconds"},
      {"wait EventLogin 1 2", "at most a time"},
      {"sleep", "needs a number of seconds"},
      {"sleep -1", "not a number of seconds"},
      {"sleep 100000", "not a number of seconds"},
      {"members now", "takes no arguments"},
      {"frob 1", "unknown command"},
  };
  for (const auto& [line, message] : cases) {
    ParsedLine p = ParseLine(line);
    EXPECT_FALSE(p.command.has_value()) << line;
    EXPECT_NE(p.error.find(message), std::string::npos) << line << " -> " << p.error;
  }
}

// ---------------------------------------------------------------------------
// Value forms

Variant Bstr(std::u16string_view s) { return Variant(s); }

TEST(DispatchShellFormat, PrintsEachKindOfValue) {
  Variant nullBstr;
  nullBstr.vt = VT_BSTR;
  nullBstr.bstrVal = nullptr;
  Variant error;
  error.vt = VT_ERROR;
  error.scode = DISP_E_PARAMNOTFOUND;
  Variant nullValue;
  nullValue.vt = VT_NULL;
  LONG refTarget = -77;
  Variant byRef;
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &refTarget;
  Variant inner = Bstr(u"in");
  Variant byRefVariant;
  byRefVariant.vt = VT_BYREF | VT_VARIANT;
  byRefVariant.pvarVal = &inner;
  Variant i2;
  i2.vt = VT_I2;
  i2.iVal = -3;
  Variant ui4;
  ui4.vt = VT_UI4;
  ui4.ulVal = 4000000000u;

  const std::vector<std::pair<Variant, const char*>> cases = {
      {Variant(LONG{-5}), "-5"},
      {Variant(true), "true"},
      {Variant(false), "false"},
      {Variant(), "empty"},
      {nullValue, "null"},
      {nullBstr, "null"},
      {Variant(std::u16string_view()), "\"\""},
      {Bstr(u"say \"hi\"\\\n\r\t\x01\x7f"), R"("say \"hi\"\\\n\r\t\x01\x7f")"},
      {Bstr(u"\uC804\uD654"), "\"\xEC\xA0\x84\xED\x99\x94\""},  // two Hangul syllables
      {error, "error(0x80020004)"},
      {byRef, "-77"},
      {byRefVariant, "\"in\""},
      {i2, "-3"},
      {ui4, "4000000000"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(FormatVariant(v), text);
}

// ---------------------------------------------------------------------------
// A small component: the shapes the shell meets in the phone manager.

constexpr IID kPhoneIid = {0x1A2B3C4D, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr IID kPhoneEventsIid = {0x1A2B3C4D, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
constexpr CLSID kPhoneClsid = {0x1A2B3C4D, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

struct PhoneRow {
  LONG code;
  const char16_t* name;
  const char16_t* phone;
  LONG priceCode;
  bool international;
};

class TestPhone;
HRESULT Add(void* self, VARIANT* a, VARIANT* r);
HRESULT Greet(void* self, VARIANT* a, VARIANT* r);
HRESULT IsAbsent(void* self, VARIANT* a, VARIANT* r);
HRESULT GetLevel(void* self, VARIANT* a, VARIANT* r);
HRESULT PutLevel(void* self, VARIANT* a, VARIANT* r);
HRESULT Fail(void* self, VARIANT* a, VARIANT* r);
HRESULT RaiseLogin(void* self, VARIANT* a, VARIANT* r);
HRESULT QueueHeartBeat(void* self, VARIANT* a, VARIANT* r);
HRESULT GetPhoneList(void* self, VARIANT* a, VARIANT* r);

using plat::com::DispMember;
using plat::com::DispParam;
using plat::com::kParamOut;
using plat::com::MemberKind;

constexpr DispParam kAddParams[] = {{"a", VT_I4}, {"b", VT_I4}};
constexpr DispParam kGreetParams[] = {{"name", VT_BSTR},
                                      {"reply", VT_BYREF | VT_BSTR, kParamOut},
                                      {"length", VT_BYREF | VT_I4, kParamOut}};
constexpr DispParam kTextParam[] = {{"text", VT_BSTR}};
constexpr DispParam kLevelParam[] = {{"value", VT_I4}};
constexpr DispParam kCountParam[] = {{"nCount", VT_I4}};
constexpr DispParam kAccessorParams[] = {
    {"nDataKey", VT_I4}, {"nRowIdx", VT_I4}, {"bstrColumnName", VT_BSTR}};

constexpr DispMember kPhoneMembers[] = {
    {"Add", 1, MemberKind::kMethod, kAddParams, VT_I4, "sum", Add},
    {"Greet", 2, MemberKind::kMethod, kGreetParams, VT_I4, "pErr", Greet},
    {"IsAbsent", 3, MemberKind::kMethod, kTextParam, VT_I4, "absent", IsAbsent},
    {"Level", 4, MemberKind::kPropGet, {}, VT_I4, "value", GetLevel},
    {"Level", 4, MemberKind::kPropPut, kLevelParam, VT_EMPTY, nullptr, PutLevel},
    {"Fail", 5, MemberKind::kMethod, {}, VT_EMPTY, nullptr, Fail},
    {"RaiseLogin", 6, MemberKind::kMethod, kCountParam, VT_I4, "pErr", RaiseLogin},
    {"QueueHeartBeat", 7, MemberKind::kMethod, kCountParam, VT_EMPTY, nullptr, QueueHeartBeat},
    {"GetData_PhoneList", 0xb5, MemberKind::kPropGet, kAccessorParams, VT_VARIANT, "pVal",
     GetPhoneList},
};
constexpr plat::com::DispInterface kPhone = {"IPhone", kPhoneIid, kPhoneMembers};

constexpr DispParam kLoginEventParams[] = {{"nResult", VT_I4},
                                           {"nSubResult", VT_I4},
                                           {"bstrPartnerAuthResult", VT_BSTR},
                                           {"bstrPartnerAuthErrMsg", VT_BSTR},
                                           {"nDataCnt", VT_I4},
                                           {"nDataKey", VT_I4}};
constexpr DispParam kHeartBeatParams[] = {{"nHeartBeatSeq", VT_I4}};
constexpr DispMember kPhoneEvents[] = {
    {"EventLogin", 0x65, MemberKind::kMethod, kLoginEventParams},
    {"EventHeartBeat", 0x6a, MemberKind::kMethod, kHeartBeatParams},
};
constexpr plat::com::DispInterface kPhoneEventsItf = {"_IPhoneEvents", kPhoneEventsIid,
                                                      kPhoneEvents};

constexpr plat::com::CoClassInterface kPhoneClassItfs[] = {
    {&kPhone, IMPLTYPEFLAG_FDEFAULT},
    {&kPhoneEventsItf, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
constexpr plat::com::CoClassDesc kPhoneClass = {"Phone", kPhoneClsid, kPhoneClassItfs};

class TestPoint final : public plat::com::ComObject<TestPoint, IConnectionPoint> {
 public:
  TestPoint(IUnknown* outer, IConnectionPointContainer* owner) : ComObject(outer), owner_(owner) {}

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    *iid = kPhoneEventsIid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
    *out = owner_;
    owner_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    // As connection points do: the sink must answer the source interface.
    ComPtr<IDispatch> d;
    if (!sink || FAILED(sink->QueryInterface(kPhoneEventsIid, d.put_void())))
      return CONNECT_E_CANNOTCONNECT;
    sinks_[*cookie = ++lastCookie_] = d;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    return sinks_.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }

  void Fire(const plat::com::EventArgs& args) {
    auto copy = sinks_;
    for (auto& [cookie, sink] : copy) plat::com::FireEvent(sink.get(), args);
  }
  std::size_t sinkCount() const { return sinks_.size(); }

 private:
  IConnectionPointContainer* owner_;
  std::map<DWORD, ComPtr<IDispatch>> sinks_;
  DWORD lastCookie_ = 0;
};

class TestPhone final : public plat::com::ComObject<TestPhone, IDispatch, IConnectionPointContainer,
                                                    IProvideClassInfo2> {
 public:
  explicit TestPhone(IUnknown* outer) : ComObject(outer) {
    point_ = ComPtr<TestPoint>::Adopt(new TestPoint(nullptr, this));
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID, ITypeInfo** out) override {
    if (i != 0) return DISP_E_BADINDEX;
    return plat::com::CreateDispTypeInfo(kPhone, out);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID,
                                          DISPID* ids) override {
    return plat::com::DispGetIDsOfNames(kPhone, names, n, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp,
                                   VARIANT* result, EXCEPINFO* ei, UINT* argErr) override {
    return plat::com::DispInvoke(kPhone, this, id, flags, dp, result, ei, argErr);
  }
  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    *out = nullptr;
    if (!IsEqualIID(iid, kPhoneEventsIid)) return CONNECT_E_NOCONNECTION;
    *out = point_.get();
    point_->AddRef();
    return S_OK;
  }
  // IProvideClassInfo2
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** out) override {
    return plat::com::CreateCoClassTypeInfo(kPhoneClass, out);
  }
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD kind, GUID* out) override {
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
    *out = plat::com::DefaultSourceIid(kPhoneClass);
    return S_OK;
  }

  // The list event: the rows live under their key only while it is raised.
  void FireLogin(LONG count) {
    const LONG key = StoreRows(count);
    plat::com::EventArgs args(kPhoneEvents[0]);
    AddLoginArgs(args, count, key);
    point_->Fire(args);
    DropRows(key);
  }
  LONG StoreRows(LONG count) {
    const LONG key = ++lastKey_;
    std::vector<PhoneRow>& rows = store_[key];
    for (LONG i = 0; i < count; ++i)
      rows.push_back({100 + i, i == 0 ? u"\uC9D1" : u"office \"2\"",
                      i == 0 ? u"01012345678" : u"0212345678", 1 + i, i == 0});
    return key;
  }
  void DropRows(LONG key) { store_.erase(key); }
  static void AddLoginArgs(plat::com::EventArgs& args, LONG count, LONG key) {
    args.Add(LONG{0}).Add(LONG{0}).Add(u"0000").Add(u"").Add(count).Add(key);
  }
  void QueueHeartBeat(LONG seq) { queued_.push_back(seq); }
  // What a message loop would bring in: the queued notices, in order.
  void DeliverQueued() {
    std::vector<LONG> q;
    q.swap(queued_);
    for (LONG seq : q) {
      plat::com::EventArgs args(kPhoneEvents[1]);
      args.Add(seq);
      point_->Fire(args);
    }
  }

  VARIANT Cell(LONG key, LONG row, std::u16string_view column) {
    accessorThread = GetCurrentThreadId();
    Variant v(LONG{-9999});
    auto it = store_.find(key);
    if (it == store_.end()) return Result(Variant(LONG{-9901}));
    if (row >= static_cast<LONG>(it->second.size())) return Result(Variant(LONG{-9902}));
    if (row < 0) return Result(Variant(LONG{0}));
    const PhoneRow& r = it->second[row];
    static const char16_t* const kPrices[] = {u"", u"FREE", u"BASI", u"SMS"};
    if (column == u"nPhoneCode") return Result(Variant(r.code));
    if (column == u"szPhoneName") return Result(Variant(std::u16string_view(r.name)));
    if (column == u"szPhone") return Result(Variant(std::u16string_view(r.phone)));
    if (column == u"szPriceCode") return Result(Variant(std::u16string_view(kPrices[r.priceCode])));
    if (column == u"nFreeSMSCnt") return Result(Variant(LONG{5}));
    if (column == u"bInternationalCall") return Result(Variant(r.international));
    if (column == u"bUseCarrier") return Result(Variant(false));
    if (column == u"bPermitCID") return Result(r.priceCode > 1 ? Variant(true) : Variant(LONG{0}));
    return Result(Variant(LONG{-9903}));
  }

  LONG level = 0;
  DWORD accessorThread = 0;
  std::size_t sinkCount() const { return point_->sinkCount(); }
  bool storeEmpty() const { return store_.empty(); }

 protected:
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, IID_IProvideClassInfo)) return static_cast<IProvideClassInfo*>(this);
    return nullptr;
  }

 private:
  static VARIANT Result(Variant v) {
    VARIANT out;
    v.Detach(&out);
    return out;
  }

  ComPtr<TestPoint> point_;
  std::map<LONG, std::vector<PhoneRow>> store_;
  LONG lastKey_ = 0;
  std::vector<LONG> queued_;
};

// DispInvoke hands the thunks the object it was given: the TestPhone.
TestPhone* Self(void* self) { return static_cast<TestPhone*>(self); }

HRESULT Add(void*, VARIANT* a, VARIANT* r) {
  r->lVal = a[0].lVal + a[1].lVal;
  return S_OK;
}
HRESULT Greet(void*, VARIANT* a, VARIANT* r) {
  if (!a[0].bstrVal) {
    r->lVal = -100401;
    return S_OK;
  }
  std::u16string reply = u"hello, " + std::u16string(BStr(a[0].bstrVal).view());
  a[1].bstrVal = SysAllocStringLen(reply.data(), static_cast<UINT>(reply.size()));
  a[2].lVal = static_cast<LONG>(SysStringLen(a[0].bstrVal));
  r->lVal = 0;
  return S_OK;
}
HRESULT IsAbsent(void*, VARIANT* a, VARIANT* r) {
  r->lVal = a[0].bstrVal == nullptr;
  return S_OK;
}
HRESULT GetLevel(void* self, VARIANT*, VARIANT* r) {
  r->lVal = Self(self)->level;
  return S_OK;
}
HRESULT PutLevel(void* self, VARIANT* a, VARIANT*) {
  Self(self)->level = a[0].lVal;
  return S_OK;
}
HRESULT Fail(void*, VARIANT*, VARIANT*) { return E_ACCESSDENIED; }
HRESULT RaiseLogin(void* self, VARIANT* a, VARIANT* r) {
  Self(self)->FireLogin(a[0].lVal);
  r->lVal = 0;
  return S_OK;
}
HRESULT QueueHeartBeat(void* self, VARIANT* a, VARIANT*) {
  Self(self)->QueueHeartBeat(a[0].lVal);
  return S_OK;
}
HRESULT GetPhoneList(void* self, VARIANT* a, VARIANT* r) {
  VariantClear(r);
  *r = Self(self)->Cell(a[0].lVal, a[1].lVal, BStr(a[2].bstrVal).view());
  return S_OK;
}

// ---------------------------------------------------------------------------
// Whole scripts against the component

class ShellRun : public ::testing::Test {
 protected:
  ShellRun() {
    phone_ = ComPtr<TestPhone>::Adopt(new TestPhone(nullptr));
    shell_.emplace(static_cast<IDispatch*>(phone_.get()), out_, err_,
                   [this](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
                     pumped_.push_back(timeout);
                     phone_->DeliverQueued();
                     return done();
                   });
    std::string step;
    connectResult_ = events_.Connect(static_cast<IDispatch*>(phone_.get()), *shell_, &step);
    connectStep_ = step;
  }
  ~ShellRun() override {
    events_.Disconnect();
    shell_.reset();
  }

  // Runs the script's lines; returns standard output.
  std::string Run(const std::string& script) {
    std::istringstream in(script);
    shell_->Run([&in]() -> std::optional<std::string> {
      std::string line;
      if (!std::getline(in, line)) return std::nullopt;
      return line;
    });
    return out_.str();
  }
  int status() const { return shell_->ExitStatus(); }

  ComPtr<TestPhone> phone_;
  std::ostringstream out_, err_;
  std::optional<DispatchShell> shell_;
  EventConnection events_;
  HRESULT connectResult_ = E_FAIL;
  std::string connectStep_;
  std::vector<std::chrono::milliseconds> pumped_;
};

TEST_F(ShellRun, ConnectsItsSinkToTheDefaultSourceInterface) {
  ASSERT_EQ(connectResult_, S_OK) << connectStep_;
  EXPECT_EQ(phone_->sinkCount(), 1u);
  events_.Disconnect();
  EXPECT_EQ(phone_->sinkCount(), 0u);
}

TEST_F(ShellRun, CallsWithIntegerAndStringArgumentsAndPrintsOutParameters) {
  EXPECT_EQ(Run("call Add 2 40\n"
                "call greet \"Kim \\\"K\\\"\"\n"
                "call IsAbsent null\n"
                "call IsAbsent \"\"\n"
                "put Level -7\n"
                "get Level\n"
                "call Greet null\n"),
            "result Add = 42\n"
            "result greet = 0\n"
            "out reply = \"hello, Kim \\\"K\\\"\"\n"
            "out length = 7\n"
            "result IsAbsent = 1\n"
            "result IsAbsent = 0\n"
            "put Level = -7\n"
            "result Level = -7\n"
            "result Greet = -100401\n"
            "out reply = null\n"
            "out length = 0\n");
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(ShellRun, FailedCallsPrintTheirHresultAndFailTheRun) {
  EXPECT_EQ(Run("call NoSuchMember 1\n"
                "call Add 1\n"
                "call Add \"x\" 2\n"
                "call Fail\n"
                "call Add 1 1\n"),
            "error NoSuchMember HRESULT=0x80020006\n"
            "error Add HRESULT=0x8002000e\n"
            "error Add HRESULT=0x80020005 arg=1\n"
            "error Fail HRESULT=0x80020009 scode=0x80070005\n"
            "result Add = 2\n");
  EXPECT_EQ(status(), 1);
}

TEST_F(ShellRun, ListsMembersAndEventsFromTypeInformation) {
  const std::string out = Run("members\nevents\n");
  for (const char* line : {
           "member 0x1 method Add(in int a, in int b) -> int\n",
           "member 0x2 method Greet(in string name, out string reply, out int length) -> int\n",
           "member 0x4 propget Level() -> int\n",
           "member 0x4 propput Level(in int value)\n",
           "member 0x5 method Fail()\n",
           "member 0xb5 propget GetData_PhoneList(in int nDataKey, in int nRowIdx, in string "
           "bstrColumnName) -> variant\n",
           "source 0x65 method EventLogin(in int nResult, in int nSubResult, in string "
           "bstrPartnerAuthResult, in string bstrPartnerAuthErrMsg, in int nDataCnt, in int "
           "nDataKey)\n",
           "source 0x6a method EventHeartBeat(in int nHeartBeatSeq)\n",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
  EXPECT_EQ(status(), 0);
}

TEST_F(ShellRun, ReadsTheRowsOfAListEventInsideItsHandler) {
  // The rows exist only while the event is raised, so every cell printed
  // below was read from inside the handler.
  EXPECT_EQ(Run("call RaiseLogin 2\nwait EventLogin 1\n"),
            "event EventLogin nResult=0 nSubResult=0 bstrPartnerAuthResult=\"0000\" "
            "bstrPartnerAuthErrMsg=\"\" nDataCnt=2 nDataKey=1\n"
            "  row 0: nPhoneCode=100 szPhoneName=\"\xEC\xA7\x91\" szPhone=\"01012345678\" "
            "szPriceCode=\"FREE\" nFreeSMSCnt=5 bInternationalCall=true bUseCarrier=false "
            "bPermitCID=0\n"
            "  row 1: nPhoneCode=101 szPhoneName=\"office \\\"2\\\"\" szPhone=\"0212345678\" "
            "szPriceCode=\"BASI\" nFreeSMSCnt=5 bInternationalCall=false bUseCarrier=false "
            "bPermitCID=true\n"
            "result RaiseLogin = 0\n");
  EXPECT_TRUE(phone_->storeEmpty());
  // The event came during the call: the wait took it without pumping.
  EXPECT_TRUE(pumped_.empty());
  EXPECT_EQ(status(), 0);

  // After the handler the key is gone, as the accessor says.
  out_.str("");
  EXPECT_EQ(Run("get GetData_PhoneList 1 0 \"szPhone\"\n"), "result GetData_PhoneList = -9901\n");
}

TEST_F(ShellRun, AListEventWithoutRowsPrintsNoRows) {
  EXPECT_EQ(Run("call RaiseLogin 0\n"),
            "event EventLogin nResult=0 nSubResult=0 bstrPartnerAuthResult=\"0000\" "
            "bstrPartnerAuthErrMsg=\"\" nDataCnt=0 nDataKey=1\n"
            "result RaiseLogin = 0\n");
}

TEST_F(ShellRun, WaitPumpsUntilTheEventArrives) {
  EXPECT_EQ(Run("call QueueHeartBeat 7\n"
                "echo queued\n"
                "wait EventHeartBeat 2.5\n"
                "call QueueHeartBeat 8\n"
                "wait any\n"),
            "result QueueHeartBeat = empty\n"
            "queued\n"
            "event EventHeartBeat nHeartBeatSeq=7\n"
            "result QueueHeartBeat = empty\n"
            "event EventHeartBeat nHeartBeatSeq=8\n");
  EXPECT_EQ(pumped_, (std::vector<std::chrono::milliseconds>{2500ms, kDefaultWait}));
  EXPECT_EQ(status(), 0);
}

TEST_F(ShellRun, WaitTimesOutAndEachEventSatisfiesOneWait) {
  EXPECT_EQ(Run("call RaiseLogin 0\n"
                "wait EventLogin\n"
                "wait EventLogin 0.25\n"
                "wait any 0\n"
                "echo still running\n"),
            "event EventLogin nResult=0 nSubResult=0 bstrPartnerAuthResult=\"0000\" "
            "bstrPartnerAuthErrMsg=\"\" nDataCnt=0 nDataKey=1\n"
            "result RaiseLogin = 0\n"
            "timeout EventLogin\n"
            "timeout any\n"
            "still running\n");
  EXPECT_EQ(pumped_, (std::vector<std::chrono::milliseconds>{250ms, 0ms}));
  EXPECT_EQ(status(), 1);
}

TEST_F(ShellRun, BadLinesAreReportedAndTheRestStillRuns) {
  EXPECT_EQ(Run("# a comment\n"
                "\n"
                "call Add 1 \"2\n"
                "call Add 1 2\n"
                "quit\n"
                "call Add 3 4\n"),
            "result Add = 3\n");
  EXPECT_EQ(err_.str(), "zavsh: line 3: unterminated string\n");
  EXPECT_EQ(status(), 2);
}

TEST_F(ShellRun, ASinkLeftAdvisedAfterTheShellReachesNothing) {
  ComPtr<IDispatch> sink(shell_->sink());
  shell_.reset();  // the connection still holds the sink
  phone_->FireLogin(1);
  EXPECT_EQ(out_.str(), "");
}

// The way the component raises events: from a worker thread, through the
// global interface table, into the apartment that the shell pumps.
TEST(DispatchShellApartment, EventsFromAWorkerArriveOnTheApartmentThreadWhileWaitPumps) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    auto phone = ComPtr<TestPhone>::Adopt(new TestPhone(nullptr));
    std::ostringstream out, err;
    DispatchShell shell(static_cast<IDispatch*>(phone.get()), out, err,
                        [](const std::function<bool()>& done, std::chrono::milliseconds t) {
                          return plat::com::WaitPumping(done, t);
                        });
    EventConnection events;
    std::string step;
    ASSERT_EQ(events.Connect(static_cast<IDispatch*>(phone.get()), shell, &step), S_OK) << step;
    IGlobalInterfaceTable* git = plat::com::GlobalInterfaceTable();
    DWORD cookie = 0;
    ASSERT_EQ(git->RegisterInterfaceInGlobal(shell.sink(), IID_IDispatch, &cookie), S_OK);

    HRESULT fired = E_FAIL;
    DWORD workerThread = 0;
    plat::com::JoinableThread worker([&] {
      workerThread = GetCurrentThreadId();
      if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
      {
        ComPtr<IDispatch> sink;
        if (SUCCEEDED(git->GetInterfaceFromGlobal(cookie, IID_IDispatch, sink.put_void()))) {
          const LONG key = phone->StoreRows(1);
          plat::com::EventArgs args(kPhoneEvents[0]);
          TestPhone::AddLoginArgs(args, 1, key);
          fired = plat::com::FireEvent(sink.get(), args);
          phone->DropRows(key);
        }
      }
      CoUninitialize();
    });
    shell.RunLine("wait EventLogin 30", 1);
    worker.Join();
    git->RevokeInterfaceFromGlobal(cookie);
    events.Disconnect();

    EXPECT_EQ(fired, S_OK);
    EXPECT_EQ(out.str(),
              "event EventLogin nResult=0 nSubResult=0 bstrPartnerAuthResult=\"0000\" "
              "bstrPartnerAuthErrMsg=\"\" nDataCnt=1 nDataKey=1\n"
              "  row 0: nPhoneCode=100 szPhoneName=\"\xEC\xA7\x91\" szPhone=\"01012345678\" "
              "szPriceCode=\"FREE\" nFreeSMSCnt=5 bInternationalCall=true bUseCarrier=false "
              "bPermitCID=0\n");
    EXPECT_EQ(phone->accessorThread, GetCurrentThreadId());
    EXPECT_NE(workerThread, GetCurrentThreadId());
    EXPECT_EQ(shell.ExitStatus(), 0);
  }
  CoUninitialize();
}

TEST(DispatchShellListEvents, EveryListEventNamesAnAccessorAndColumns) {
  EXPECT_EQ(ListEvents().size(), 16u);
  for (const ListEvent& e : ListEvents()) {
    EXPECT_EQ(std::string(e.accessor).rfind("GetData_", 0), 0u) << e.event;
    EXPECT_FALSE(e.columns.empty()) << e.event;
    EXPECT_EQ(FindListEvent(e.event), &e);
  }
  EXPECT_EQ(FindListEvent("eventsmssend")->accessor, std::string("GetData_SMSSend"));
  EXPECT_EQ(FindListEvent("EventHeartBeat"), nullptr);
}

}  // namespace
}  // namespace zavsh
