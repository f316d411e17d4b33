// CZavAdi: identity, reference counting, dispatch, connection points and the
// frame of the callback entries.
#include "automation/zav_adi_object.h"

#include <new>

#include "automation/callback_password.h"
#include "automation/object_reaper.h"
#include "platform/base/abi_barrier.h"
#include "platform/base/codepage.h"
#include "platform/com/apartment.h"
#include "platform/com/com_barrier.h"
#include "platform/com/com_object.h"

namespace vonaril {

std::u16string_view TextView(BSTR b) { return plat::com::U16View(b, SysStringLen(b)); }

std::optional<std::string> AnsiArg(BSTR b) {
  std::optional<std::string> out;
  AnsiArgInto(b, out);
  return out;
}

void AnsiArgInto(BSTR b, std::optional<std::string>& out) {
  if (!b) {
    out.reset();
    return;
  }
  const std::u16string_view text = TextView(b);
  // Most arguments (numbers, ids, codes) are ASCII, which is the same bytes in
  // every code page: those are narrowed here in one pass, the rest converted.
  std::string& ansi = out.emplace(text.size(), '\0');
  const char16_t* from = text.data();
  char* to = ansi.data();
  char16_t seen = 0;
  for (std::size_t i = 0, n = text.size(); i < n; ++i) {
    seen |= from[i];
    to[i] = static_cast<char>(from[i]);
  }
  if (seen >= 0x80) ansi = plat::WideToAnsi(text);
}

HRESULT CZavAdi::Create(IUnknown* outer, REFIID riid, void** ppv) {
  return plat::com::ComBarrier("Vonaril.Vonaril creation", [&]() -> HRESULT {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    auto* obj = new (std::nothrow) CZavAdi(outer);
    if (!obj) return E_OUTOFMEMORY;
    HRESULT hr = obj->inner_.QueryInterface(riid, ppv);
    obj->inner_.Release();  // the creation reference
    return hr;
  });
}

CZavAdi::CZavAdi(IUnknown* outer)
    : inner_(this),
      outer_(outer ? outer : &inner_),
      homeThread_(GetCurrentThreadId()),
      homeIsApartment_(plat::com::CurrentApartment() == plat::com::ApartmentKind::kSingleThreaded),
      events_(outer_, this, DIID__IZavAdiEvents) {
  plat::com::ModuleLock();
  ModuleReaper().Born();
}

CZavAdi::~CZavAdi() {
  destroying_.store(true);
  engine_.reset();  // shuts the session down and waits for its threads
  events_.DisconnectAll();
  stores_.Clear();
  {
    std::lock_guard lock(passwordMu_);
    std::fill(password_.begin(), password_.end(), '\0');
  }
  ModuleReaper().Gone();
  plat::com::ModuleUnlock();
}

// --- Identity and reference counting -------------------------------------

HRESULT CZavAdi::Inner::QueryInterface(REFIID riid, void** ppv) {
  return plat::com::ComBarrier("IZavAdi::QueryInterface", [&]() -> HRESULT {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    CZavAdi* o = owner_;
    void* p = nullptr;
    if (IsEqualIID(riid, IID_IUnknown))
      p = static_cast<IUnknown*>(this);
    else if (IsEqualIID(riid, IID_IZavAdi) || IsEqualIID(riid, IID_IDispatch))
      p = static_cast<IZavAdi*>(o);
    else if (IsEqualIID(riid, IID_IConnectionPointContainer))
      p = static_cast<IConnectionPointContainer*>(o);
    else if (IsEqualIID(riid, IID_IProvideClassInfo) || IsEqualIID(riid, IID_IProvideClassInfo2))
      p = static_cast<IProvideClassInfo2*>(o);
    else if (IsEqualIID(riid, IID_ISupportErrorInfo))
      p = static_cast<ISupportErrorInfo*>(o);
    if (!p) return E_NOINTERFACE;
    if (p == this)
      AddRef();
    else
      o->outer_->AddRef();
    *ppv = p;
    return S_OK;
  });
}

ULONG CZavAdi::Inner::AddRef() { return ++owner_->refs_; }

ULONG CZavAdi::Inner::Release() {
  ULONG n = --owner_->refs_;
  if (n == 0) owner_->FinalRelease();
  return n;
}

HRESULT CZavAdi::QueryInterface(REFIID riid, void** ppv) {
  return outer_->QueryInterface(riid, ppv);
}
ULONG CZavAdi::AddRef() { return outer_->AddRef(); }
ULONG CZavAdi::Release() { return outer_->Release(); }

HRESULT CZavAdi::HomeThreadOnly() const {
  return !homeIsApartment_ || GetCurrentThreadId() == homeThread_ ? S_OK : RPC_E_WRONG_THREAD;
}

bool CZavAdi::TryHold() {
  if (destroying_.load()) return false;
  if (outer_ != &inner_) {
    outer_->AddRef();
    return true;
  }
  ULONG n = refs_.load();
  while (n != 0)
    if (refs_.compare_exchange_weak(n, n + 1)) return true;
  return false;
}

void CZavAdi::FinalRelease() noexcept {
  // Destroying the object ends the engine and waits for its workers. The last
  // reference may go on a worker whose entry held it while it raised an
  // event: that worker must neither wait for itself nor go on running in an
  // engine it had just destroyed, and its host may already have left its
  // apartment. Off the home thread the module's reaper does the teardown; it
  // waits for the workers without pumping, as no event is meant for it. When
  // the reaper cannot take it (no memory, no thread), the object is kept
  // alive rather than destroyed by a thread that would wait for itself.
  if (GetCurrentThreadId() != homeThread_) {
    if (!ModuleReaper().Take([this] { delete this; }))
      plat::ReportStoppedException("IZavAdi::Release",
                                   "no thread to destroy the object on (object kept)");
    return;
  }
  delete this;
}

// --- IDispatch -------------------------------------------------------------

HRESULT CZavAdi::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

HRESULT CZavAdi::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  return plat::com::ComBarrier("IZavAdi::GetTypeInfo", [&]() -> HRESULT {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    return plat::com::CreateDispTypeInfo(IZavAdiInterface(), ppTInfo);
  });
}

HRESULT CZavAdi::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                               DISPID* rgDispId) {
  return plat::com::ComBarrier("IZavAdi::GetIDsOfNames", [&]() -> HRESULT {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return plat::com::DispGetIDsOfNames(IZavAdiInterface(), rgszNames, cNames, rgDispId);
  });
}

HRESULT CZavAdi::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                        DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                        UINT* puArgErr) {
  return plat::com::ComBarrier("IZavAdi::Invoke", [&]() -> HRESULT {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    return plat::com::DispInvoke(IZavAdiInterface(), static_cast<IZavAdi*>(this), dispIdMember,
                                 wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
  });
}

// --- Connection points, class information, error information --------------

HRESULT CZavAdi::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  return plat::com::ComBarrier("IZavAdi::EnumConnectionPoints", [&]() -> HRESULT {
    return CreateConnectionPointEnum({plat::com::ComPtr<IConnectionPoint>(&events_)}, ppEnum);
  });
}

HRESULT CZavAdi::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (!ppCP) return E_POINTER;
  *ppCP = nullptr;
  if (!IsEqualIID(riid, DIID__IZavAdiEvents)) return CONNECT_E_NOCONNECTION;
  *ppCP = &events_;
  events_.AddRef();
  return S_OK;
}

HRESULT CZavAdi::GetClassInfo(ITypeInfo** ppTI) {
  return plat::com::ComBarrier("IZavAdi::GetClassInfo", [&]() -> HRESULT {
    if (!ppTI) return E_POINTER;
    return plat::com::CreateCoClassTypeInfo(VonarilCoClass(), ppTI);
  });
}

HRESULT CZavAdi::GetGUID(DWORD dwGuidKind, GUID* pGUID) {
  if (!pGUID) return E_POINTER;
  if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *pGUID = GUID_NULL;
    return E_INVALIDARG;
  }
  *pGUID = plat::com::DefaultSourceIid(VonarilCoClass());
  return S_OK;
}

HRESULT CZavAdi::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualIID(riid, IID_IZavAdi) ? S_OK : S_FALSE;
}

// --- Callback password and event raising ----------------------------------

std::string CZavAdi::IssueCallbackPassword() {
  std::lock_guard lock(passwordMu_);
  if (password_.empty()) {
    if (auto fresh = GenerateCallbackPassword()) password_ = std::move(*fresh);
  }
  return password_;
}

bool CZavAdi::PasswordMatches(BSTR given) const {
  if (!given) return false;
  std::string ansi = plat::WideToAnsi(TextView(given));
  std::lock_guard lock(passwordMu_);
  return CallbackPasswordMatches(password_, ansi);
}

CZavAdi::EntryScope::EntryScope(CZavAdi& self, BSTR password) : self_(self) {
  held_ = self_.TryHold();
  ok_ = held_ && self_.PasswordMatches(password);
}

CZavAdi::EntryScope::~EntryScope() {
  if (held_) self_.outer_->Release();
}

void CZavAdi::Raise(const plat::com::EventArgs& args) {
  // The proxies of the global interface table need an apartment; a caller
  // that has none joins the multithreaded one for the call.
  bool joined = false;
  if (plat::com::CurrentApartment() == plat::com::ApartmentKind::kNone)
    joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  events_.Fire(args);
  if (joined) CoUninitialize();
}

void CZavAdi::RaiseWithRows(const plat::com::EventArgs& args, StoreId store, int key) {
  // The rows live exactly as long as the event. Called from a worker, the
  // sinks and the erase run as one call on the home thread, so the host's
  // next message (a script's next command) already finds the key gone; the
  // worker waits for that call as it would for a proxied sink. When the home
  // apartment has ended, the sinks are called from here as usual.
  bool ran = false;
  plat::com::RunInApartment(homeThread_, [&] {
    ran = true;
    events_.Fire(args);
    stores_.Erase(store, key);
    return S_OK;
  });
  if (ran) return;
  Raise(args);
  stores_.Erase(store, key);
}

}  // namespace vonaril
