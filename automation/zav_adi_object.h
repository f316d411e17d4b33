// CZavAdi, the phone-manager automation object.
//
// Ownership: the object owns its sixteen result stores, its session engine
// (created at the first Login through the session factory, destroyed with
// the object, which waits for the engine's threads), the callback password,
// the call throttle and the connection point of _IZavAdiEvents. It can be
// aggregated; its identity is then the outer object's.
//
// Threads: the object lives in the apartment of the thread that created it
// (its home thread) and all IZavAdi methods are called there. The _Event_*
// entries are called by the engine's workers on their own threads: they
// check the callback password, fill the result store and raise the event to
// every sink, each call carried to the sink's apartment while the worker
// waits. An entry holds a reference on the object while it runs, so a host
// that releases the object inside an event handler only drops its own
// reference; when the last reference goes on any thread but the home thread
// (an entry's, say), a thread of its own destroys the object, so that no
// worker waits for itself and none runs on in an engine it destroyed.
//
// Calls from another thread. Created in a single-threaded apartment, the
// object answers every IZavAdi member except the _Event_* entries with
// RPC_E_WRONG_THREAD when it is called on any thread but its home thread
// through the raw interface pointer (as the system's proxies do for an
// apartment object), and does nothing else: a host thread that wants to call
// it takes a proxy from the global interface table, which carries the call
// to the home thread. IUnknown, the type information, connection points,
// class information and error information stay free-threaded, and so do the
// _Event_* entries, which the workers call by design. Created outside any
// single-threaded apartment, the object checks no thread.
#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "automation/event_connection_point.h"
#include "automation/result_store.h"
#include "automation/session_port.h"
#include "automation/zav_adi.h"
#include "platform/com/apartment.h"
#include "platform/com/message.h"
#include "protocol/request_table.h"

namespace vonaril {

// An automation text as a view (a null BSTR is empty).
std::u16string_view TextView(BSTR b);
// An automation text as ANSI text; nullopt for a null BSTR.
std::optional<std::string> AnsiArg(BSTR b);
// The same, into out (a method frame's argument).
void AnsiArgInto(BSTR b, std::optional<std::string>& out);

class CZavAdi final : public IZavAdi,
                      public IConnectionPointContainer,
                      public IProvideClassInfo2,
                      public ISupportErrorInfo,
                      private SessionHost {
 public:
  // The class factory's CreateInstance: a new object per call. With an
  // outer object only IID_IUnknown may be asked for (CLASS_E_NOAGGREGATION).
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  // IUnknown (delegating to the controlling unknown).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch, from the compiled-in type library.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // IZavAdi.
#define ZAV_SESSION(...) ZAV_VT_SESSION(__VA_ARGS__) override;
#define ZAV_FEATURE(...) ZAV_VT_FEATURE(__VA_ARGS__) override;
#define ZAV_CLEAR(...) ZAV_VT_CLEAR(__VA_ARGS__) override;
#define ZAV_ACCESSOR(...) ZAV_VT_ACCESSOR(__VA_ARGS__) override;
#define ZAV_ADDCNT(...) ZAV_VT_ADDCNT(__VA_ARGS__) override;
#define ZAV_ENTRY(...) ZAV_VT_ENTRY(__VA_ARGS__) override;
#define ZAV_LIST_ENTRY(...) ZAV_VT_LIST_ENTRY(__VA_ARGS__) override;
#define ZAV_CUSTOM_ENTRY(...) ZAV_VT_ENTRY(__VA_ARGS__) override;
#include "features/zav_adi_members.def"
#undef ZAV_SESSION
#undef ZAV_FEATURE
#undef ZAV_CLEAR
#undef ZAV_ACCESSOR
#undef ZAV_ADDCNT
#undef ZAV_ENTRY
#undef ZAV_LIST_ENTRY
#undef ZAV_CUSTOM_ENTRY

  // IConnectionPointContainer.
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

  // IProvideClassInfo2.
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** ppTI) override;
  HRESULT STDMETHODCALLTYPE GetGUID(DWORD dwGuidKind, GUID* pGUID) override;

  // ISupportErrorInfo.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

 private:
  explicit CZavAdi(IUnknown* outer);
  ~CZavAdi();

  class Inner final : public IUnknown {
   public:
    explicit Inner(CZavAdi* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

   private:
    CZavAdi* owner_;
  };

  // Holds the object for the run of a callback entry; false when the object
  // is already going away or the password does not match.
  class EntryScope {
   public:
    EntryScope(CZavAdi& self, BSTR password);
    ~EntryScope();
    explicit operator bool() const { return ok_; }

   private:
    CZavAdi& self_;
    bool held_ = false;
    bool ok_ = false;
  };

  // S_OK on the home thread (or when the object has no home apartment),
  // RPC_E_WRONG_THREAD elsewhere.
  HRESULT HomeThreadOnly() const;
  bool TryHold();
  void FinalRelease() noexcept;

  // SessionHost.
  IZavAdi* Callbacks() override { return this; }
  std::string IssueCallbackPassword() override;

  bool PasswordMatches(BSTR given) const;
  void Raise(const plat::com::EventArgs& args);
  // Raises a list event whose rows are under `key` and erases them before
  // the home thread is back in its message loop (see the .cc).
  void RaiseWithRows(const plat::com::EventArgs& args, StoreId store, int key);
  MethodResult CheckState(StateClass cls) const;
  bool ThrottlePasses(int slot);
  bool EnsureEngine();

  struct RawArg {
    RawArg(LONG n) : number(n) {}
    RawArg(BSTR b) : isText(true), text(b) {}
    bool isText = false;
    LONG number = 0;
    BSTR text = nullptr;
  };
  HRESULT FeatureFrame(DISPID id, const char* name, StateClass cls, int slot,
                       std::initializer_list<RawArg> args, LONG* pErrDetail, LONG* pErr);
  HRESULT Accessor(StoreId store, StateClass cls, LONG key, LONG row, BSTR column, VARIANT* pVal);
  HRESULT StagedCount(StagingList list, LONG* pVal);
  HRESULT ClearStaging(StagingList list);

  Inner inner_;
  IUnknown* outer_;
  std::atomic<ULONG> refs_{1};
  std::atomic<bool> destroying_{false};
  DWORD homeThread_;
  bool homeIsApartment_;  // created in a single-threaded apartment
  // Keeps the home apartment reachable for RaiseWithRows (RunInApartment).
  plat::com::ApartmentCallTarget homeCalls_;

  ResultStores stores_;
  std::unique_ptr<SessionPort> engine_;
  mutable std::mutex passwordMu_;
  std::string password_;
  CCallThrottle throttle_;
  EventConnectionPoint events_;
};

}  // namespace vonaril
