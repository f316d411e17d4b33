// A small component for the dispatch shell's tests, in the shapes the shell
// meets in the phone manager: methods with out-parameters, a property, a
// failing method, a connection point on the default source interface, and a
// list event whose rows can be read through an accessor only while the event
// is being raised. Built on the dispatch-table engine.
//
// Used by the shell's test program and by the test module that the zavsh
// program loads with --module. The object lives in the creating thread's
// apartment. StartLogin raises its event from a worker thread through the
// global interface table, as the real component does; the worker is joined
// (pumping) when the object goes. Test code only.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/apartment.h"
#include "platform/com/com_object.h"
#include "platform/com/global_interface_table.h"
#include "platform/com/message.h"
#include "platform/com/type_info.h"

namespace zavsh::test {

using plat::com::BStr;
using plat::com::ComPtr;
using plat::com::Variant;

// FindConnectionPoint and Advise both compare or query by the events id, so a sink that answers
// only IDispatch is turned away.
constexpr IID kPhoneIid = {0x1A2B3C4D, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr IID kPhoneEventsIid = {0x1A2B3C4D, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
constexpr CLSID kPhoneClsid = {0x1A2B3C4D, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};

// The strings are literals, so a row owns nothing and copies freely. priceCode is an index that
// Cell turns into text: 1 reads as FREE.
struct PhoneRow {
  LONG code;
  const char16_t* name;
  const char16_t* phone;
  LONG priceCode;
  bool international;
};

class TestPhone;
// Declared ahead because the member table below takes their addresses, while the bodies need
// TestPhone complete and so come after it.
inline HRESULT Add(void* self, VARIANT* a, VARIANT* r);
inline HRESULT Greet(void* self, VARIANT* a, VARIANT* r);
inline HRESULT IsAbsent(void* self, VARIANT* a, VARIANT* r);
inline HRESULT GetLevel(void* self, VARIANT* a, VARIANT* r);
inline HRESULT PutLevel(void* self, VARIANT* a, VARIANT* r);
inline HRESULT Fail(void* self, VARIANT* a, VARIANT* r);
inline HRESULT RaiseLogin(void* self, VARIANT* a, VARIANT* r);
inline HRESULT QueueHeartBeat(void* self, VARIANT* a, VARIANT* r);
inline HRESULT StartLogin(void* self, VARIANT* a, VARIANT* r);
inline HRESULT GetPhoneList(void* self, VARIANT* a, VARIANT* r);

using plat::com::DispMember;
using plat::com::DispParam;
using plat::com::kParamOut;
using plat::com::MemberKind;

constexpr DispParam kAddParams[] = {{"a", VT_I4}, {"b", VT_I4}};
// The order here is the order of a[] in the thunk: a[0] is the name, a[1] the reply, a[2] the
// length. Greet writes plain values into the last two, although they are declared by reference.
constexpr DispParam kGreetParams[] = {{"name", VT_BSTR},
                                      {"reply", VT_BYREF | VT_BSTR, kParamOut},
                                      {"length", VT_BYREF | VT_I4, kParamOut}};
constexpr DispParam kTextParam[] = {{"text", VT_BSTR}};
constexpr DispParam kLevelParam[] = {{"value", VT_I4}};
constexpr DispParam kCountParam[] = {{"nCount", VT_I4}};
// GetPhoneList reads a[0], a[1] and a[2] as key, row and column; reordering these entries means
// changing it too.
constexpr DispParam kAccessorParams[] = {
    {"nDataKey", VT_I4}, {"nRowIdx", VT_I4}, {"bstrColumnName", VT_BSTR}};

// The two Level entries share id 4 and differ in kind, so a read and a write of one property reach
// different thunks. The list accessor is a property get with arguments, and its result is
// VT_VARIANT because the type of a cell depends on its column.
constexpr DispMember kPhoneMembers[] = {
    {"Add", 1, MemberKind::kMethod, kAddParams, VT_I4, "sum", Add},
    {"Greet", 2, MemberKind::kMethod, kGreetParams, VT_I4, "pErr", Greet},
    {"IsAbsent", 3, MemberKind::kMethod, kTextParam, VT_I4, "absent", IsAbsent},
    {"Level", 4, MemberKind::kPropGet, {}, VT_I4, "value", GetLevel},
    {"Level", 4, MemberKind::kPropPut, kLevelParam, VT_EMPTY, nullptr, PutLevel},
    {"Fail", 5, MemberKind::kMethod, {}, VT_EMPTY, nullptr, Fail},
    {"RaiseLogin", 6, MemberKind::kMethod, kCountParam, VT_I4, "pErr", RaiseLogin},
    {"QueueHeartBeat", 7, MemberKind::kMethod, kCountParam, VT_EMPTY, nullptr, QueueHeartBeat},
    {"StartLogin", 8, MemberKind::kMethod, kCountParam, VT_EMPTY, nullptr, StartLogin},
    {"GetData_PhoneList", 0xb5, MemberKind::kPropGet, kAccessorParams, VT_VARIANT, "pVal",
     GetPhoneList},
};
// Type information, name lookup and Invoke all work from this one description, so a member added
// to the table appears in all three.
constexpr plat::com::DispInterface kPhone = {"IPhone", kPhoneIid, kPhoneMembers};

// AddLoginArgs adds its values in this order; the two must change together.
constexpr DispParam kLoginEventParams[] = {{"nResult", VT_I4},
                                           {"nSubResult", VT_I4},
                                           {"bstrPartnerAuthResult", VT_BSTR},
                                           {"bstrPartnerAuthErrMsg", VT_BSTR},
                                           {"nDataCnt", VT_I4},
                                           {"nDataKey", VT_I4}};
constexpr DispParam kHeartBeatParams[] = {{"nHeartBeatSeq", VT_I4}};
// Raised by position: FireLogin and StartLogin use entry 0, DeliverQueued entry 1. A new event
// belongs at the end.
constexpr DispMember kPhoneEvents[] = {
    {"EventLogin", 0x65, MemberKind::kMethod, kLoginEventParams},
    {"EventHeartBeat", 0x6a, MemberKind::kMethod, kHeartBeatParams},
};
constexpr plat::com::DispInterface kPhoneEventsItf = {"_IPhoneEvents", kPhoneEventsIid,
                                                      kPhoneEvents};

// Both are defaults, one for calls and one for events; the source flag tells them apart, and
// GetGUID reports the one that carries it.
constexpr plat::com::CoClassInterface kPhoneClassItfs[] = {
    {&kPhone, IMPLTYPEFLAG_FDEFAULT},
    {&kPhoneEventsItf, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
constexpr plat::com::CoClassDesc kPhoneClass = {"Phone", kPhoneClsid, kPhoneClassItfs};

// Keeps the connected sinks by cookie. It has no lock of its own: StartLogin's worker does not
// touch it, but works from global interface table cookies taken beforehand.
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
    // The source interface is asked for by its own id but held as IDispatch, since a dispatch
    // interface is called through Invoke.
    if (!sink || FAILED(sink->QueryInterface(kPhoneEventsIid, d.put_void())))
      return CONNECT_E_CANNOTCONNECT;
    // Cookies start at 1 and are not handed out again after Unadvise: connect, disconnect, connect
    // gives 1, then 2. A stale cookie thus does not end a newer connection.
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
    // A sink may connect or disconnect while it handles the event, which would upset a loop over
    // sinks_ itself. The copy also holds a reference to each sink, so one removed midway stays
    // alive and still gets this event.
    auto copy = sinks_;
    for (auto& [cookie, sink] : copy) plat::com::FireEvent(sink.get(), args);
  }
  std::size_t sinkCount() const { return sinks_.size(); }
  std::vector<ComPtr<IDispatch>> sinks() const {
    std::vector<ComPtr<IDispatch>> v;
    for (auto& [cookie, sink] : sinks_) v.push_back(sink);
    return v;
  }

 private:
  // Not counted: the phone holds a reference to this point, and one back would be a cycle that
  // kept both alive.
  IConnectionPointContainer* owner_;
  std::map<DWORD, ComPtr<IDispatch>> sinks_;
  DWORD lastCookie_ = 0;
};

// The scripted object. A login event is raised either on the caller's thread (FireLogin) or on a
// worker (StartLogin); both store rows under a fresh key, pass the key in the event and drop the
// rows afterwards, and sinks read them back through Cell.
class TestPhone final : public plat::com::ComObject<TestPhone, IDispatch, IConnectionPointContainer,
                                                    IProvideClassInfo2> {
 public:
  explicit TestPhone(IUnknown* outer) : ComObject(outer) {
    point_ = ComPtr<TestPoint>::Adopt(new TestPoint(nullptr, this));
  }
  ~TestPhone() override {
    // Join first: the worker uses this object and fetches sinks by the cookies that are revoked
    // next.
    if (worker_.joinable()) worker_.Join();
    for (DWORD cookie : gitCookies_)
      plat::com::GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie);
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
    // Self casts the void pointer straight back to TestPhone, so it must be this object's own
    // pointer, not that of one of its several bases.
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
    // The rows must be in place before Fire, since sinks read them during the call. On a new
    // object a count of 2 gives key 1; once Fire returns, Cell with key 1 answers -9901.
    const LONG key = StoreRows(count);
    plat::com::EventArgs args(kPhoneEvents[0]);
    AddLoginArgs(args, count, key);
    point_->Fire(args);
    DropRows(key);
  }
  LONG StoreRows(LONG count) {
    std::lock_guard<std::mutex> lock(mu_);
    // Keys only go up, so a key kept past its event finds nothing rather than the rows of a later
    // one.
    const LONG key = ++lastKey_;
    std::vector<PhoneRow>& rows = store_[key];
    // With count 2, row 0 has code 100, price code 1 and international set; row 1 has code 101,
    // price code 2 and international clear. A count of 0 still stores an empty list, so its key is
    // known but row 0 answers -9902.
    for (LONG i = 0; i < count; ++i)
      rows.push_back({100 + i, i == 0 ? u"\uC9D1" : u"office \"2\"",
                      i == 0 ? u"01012345678" : u"0212345678", 1 + i, i == 0});
    return key;
  }
  void DropRows(LONG key) {
    std::lock_guard<std::mutex> lock(mu_);
    store_.erase(key);
  }
  // Raises EventLogin with count rows from a worker thread, through the
  // global interface table (one worker at a time).
  void StartLogin(LONG count) {
    // The earlier worker may still be calling sinks in this apartment, so it has to end before
    // worker_ is assigned again.
    if (worker_.joinable()) worker_.Join();
    IGlobalInterfaceTable* git = plat::com::GlobalInterfaceTable();
    std::vector<DWORD> cookies;
    // Registered here because the sinks belong to this apartment; the worker must get its own
    // usable pointers by cookie. Sinks connected after this point miss the event.
    for (const ComPtr<IDispatch>& sink : point_->sinks()) {
      DWORD cookie = 0;
      if (SUCCEEDED(git->RegisterInterfaceInGlobal(sink.get(), IID_IDispatch, &cookie)))
        cookies.push_back(cookie);
    }
    // The members are for the destructor to revoke; the worker has its own copy of the list and
    // does not read this one.
    gitCookies_.insert(gitCookies_.end(), cookies.begin(), cookies.end());
    const LONG key = StoreRows(count);
    worker_ = plat::com::JoinableThread([this, cookies, count, key] {
      workerThread = GetCurrentThreadId();
      if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
      for (DWORD cookie : cookies) {
        // Local to the loop, so the pointer is released before CoUninitialize ends COM on this
        // thread.
        ComPtr<IDispatch> sink;
        if (FAILED(plat::com::GlobalInterfaceTable()->GetInterfaceFromGlobal(cookie, IID_IDispatch,
                                                                             sink.put_void())))
          continue;
        plat::com::EventArgs args(kPhoneEvents[0]);
        AddLoginArgs(args, count, key);
        // Holds the result of the last sink reached; when none is reached it keeps its former
        // value, E_FAIL at first.
        workerFired = plat::com::FireEvent(sink.get(), args);
      }
      // Dropped after the loop, not inside it, because all the sinks are given the same key.
      DropRows(key);
      CoUninitialize();
    });
  }
  static void AddLoginArgs(plat::com::EventArgs& args, LONG count, LONG key) {
    // For a count of 2 and key 1 the event carries 0, 0, "0000", "", 2, 1.
    args.Add(LONG{0}).Add(LONG{0}).Add(u"0000").Add(u"").Add(count).Add(key);
  }
  void QueueHeartBeat(LONG seq) { queued_.push_back(seq); }
  // What a message loop would bring in: the queued notices, in order.
  void DeliverQueued() {
    std::vector<LONG> q;
    // Emptied before firing: a notice queued by a sink during the loop waits for the next call
    // instead of growing the vector being walked.
    q.swap(queued_);
    for (LONG seq : q) {
      plat::com::EventArgs args(kPhoneEvents[1]);
      args.Add(seq);
      point_->Fire(args);
    }
  }

  // Problems come back as numbers in the cell, not as a failed call: -9901 for an unknown key,
  // -9902 for a row past the end, -9903 for an unknown column. A negative row gives 0.
  VARIANT Cell(LONG key, LONG row, std::u16string_view column) {
    std::lock_guard<std::mutex> lock(mu_);
    accessorThread = GetCurrentThreadId();
    Variant v(LONG{-9999});
    auto it = store_.find(key);
    if (it == store_.end()) return Result(Variant(LONG{-9901}));
    // The size is cast to a signed type so that row -1 compares as less and falls to the next
    // check; unsigned, it would count as past the end.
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
    // One column, two types: row 0, with price code 1, gives the integer 0, and row 1, with price
    // code 2, gives a boolean true. Readers have to accept both.
    if (column == u"bPermitCID") return Result(r.priceCode > 1 ? Variant(true) : Variant(LONG{0}));
    return Result(Variant(LONG{-9903}));
  }

  LONG level = 0;
  DWORD accessorThread = 0;  // the thread of the last accessor call
  DWORD workerThread = 0;    // set by StartLogin's worker, read after Join
  // Written by the worker without the lock, so read it only after JoinWorker.
  HRESULT workerFired = E_FAIL;
  std::size_t sinkCount() const { return point_->sinkCount(); }
  bool storeEmpty() {
    std::lock_guard<std::mutex> lock(mu_);
    return store_.empty();
  }
  void JoinWorker() {
    if (worker_.joinable()) worker_.Join();
  }

 protected:
  void* FindInterface(REFIID riid) override {
    // IProvideClassInfo2 extends this interface, but the base class list names only the derived
    // one, so the older id is answered here.
    if (IsEqualIID(riid, IID_IProvideClassInfo)) return static_cast<IProvideClassInfo*>(this);
    return nullptr;
  }

 private:
  static VARIANT Result(Variant v) {
    VARIANT out;
    // Detach hands the contents over, so v's destructor does not free a string that the caller now
    // owns.
    v.Detach(&out);
    return out;
  }

  ComPtr<TestPoint> point_;
  std::mutex mu_;  // the store: written by StartLogin's worker too
  std::map<LONG, std::vector<PhoneRow>> store_;
  LONG lastKey_ = 0;
  std::vector<LONG> queued_;
  std::vector<DWORD> gitCookies_;
  plat::com::JoinableThread worker_;
};

// DispInvoke hands the thunks the object it was given: the TestPhone.
inline TestPhone* Self(void* self) { return static_cast<TestPhone*>(self); }

inline HRESULT Add(void*, VARIANT* a, VARIANT* r) {
  // Only the value is written, not the type tag; the member table declares the result as VT_I4.
  // The other integer thunks do the same.
  r->lVal = a[0].lVal + a[1].lVal;
  return S_OK;
}
inline HRESULT Greet(void*, VARIANT* a, VARIANT* r) {
  // A null name is reported in the return value, with the call itself succeeding and both
  // out-parameters untouched. An empty but non-null name passes and gets "hello, " with length 0.
  if (!a[0].bstrVal) {
    r->lVal = -100401;
    return S_OK;
  }
  std::u16string reply = u"hello, " + std::u16string(BStr(a[0].bstrVal).view());
  a[1].bstrVal = SysAllocStringLen(reply.data(), static_cast<UINT>(reply.size()));
  // The length is that of the name, not of the reply: "Kim" gives "hello, Kim" and 3.
  a[2].lVal = static_cast<LONG>(SysStringLen(a[0].bstrVal));
  r->lVal = 0;
  return S_OK;
}
inline HRESULT IsAbsent(void*, VARIANT* a, VARIANT* r) {
  // Only a null string counts as absent; an allocated empty one gives 0.
  r->lVal = a[0].bstrVal == nullptr;
  return S_OK;
}
inline HRESULT GetLevel(void* self, VARIANT*, VARIANT* r) {
  r->lVal = Self(self)->level;
  return S_OK;
}
inline HRESULT PutLevel(void* self, VARIANT* a, VARIANT*) {
  Self(self)->level = a[0].lVal;
  return S_OK;
}
// Fails the call itself, unlike Greet, whose error is an ordinary result.
inline HRESULT Fail(void*, VARIANT*, VARIANT*) { return E_ACCESSDENIED; }
inline HRESULT RaiseLogin(void* self, VARIANT* a, VARIANT* r) {
  // The sinks have run and the rows are gone by the time this returns.
  Self(self)->FireLogin(a[0].lVal);
  r->lVal = 0;
  return S_OK;
}
inline HRESULT QueueHeartBeat(void* self, VARIANT* a, VARIANT*) {
  Self(self)->QueueHeartBeat(a[0].lVal);
  return S_OK;
}
inline HRESULT StartLogin(void* self, VARIANT* a, VARIANT*) {
  // Returns once the new worker is started, without waiting for its event; a previous worker is
  // waited for.
  Self(self)->StartLogin(a[0].lVal);
  return S_OK;
}
inline HRESULT GetPhoneList(void* self, VARIANT* a, VARIANT* r) {
  // The next line overwrites the whole structure, tag included, and frees nothing, so whatever r
  // held is released first.
  VariantClear(r);
  *r = Self(self)->Cell(a[0].lVal, a[1].lVal, BStr(a[2].bstrVal).view());
  return S_OK;
}

}  // namespace zavsh::test
