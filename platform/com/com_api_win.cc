// The apartment helpers on the system's COM: the apartment of a thread, waits
// that keep an STA serving its calls (CoWaitForMultipleHandles), and calls
// into another thread's STA through the real global interface table.
#include <map>
#include <mutex>

#include "platform/com/apartment.h"
#include "platform/com/com_object.h"
#include "platform/com/dispatch.h"
#include "platform/com/global_interface_table.h"

namespace plat::com {

ApartmentKind CurrentApartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return ApartmentKind::kNone;
  switch (type) {
    case APTTYPE_STA:
    case APTTYPE_MAINSTA:
      return ApartmentKind::kSingleThreaded;
    case APTTYPE_MTA:
      // A thread that never initialised COM is counted in the process's MTA
      // once one exists; for our callers it has no apartment of its own.
      return qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA ? ApartmentKind::kNone
                                                        : ApartmentKind::kMultiThreaded;
    default:
      return ApartmentKind::kMultiThreaded;
  }
}

bool WaitPumping(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const bool sta = CurrentApartment() == ApartmentKind::kSingleThreaded;
  // An event nobody sets: the wait ends on its slice, on a call into the
  // apartment or on a message, and done() is read after each.
  static thread_local HANDLE idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (done()) return true;
    DWORD slice = 10;
    if (timeout != kInfinite) {
      const ULONGLONG spent = GetTickCount64() - start;
      const auto limit = static_cast<ULONGLONG>(timeout.count());
      if (spent >= limit) return done();
      if (limit - spent < slice) slice = static_cast<DWORD>(limit - spent);
    }
    if (sta && idle) {
      DWORD index = 0;
      // Serves the apartment's incoming calls and window messages; thread
      // messages and WM_QUIT stay queued for the thread's own loop.
      (void)CoWaitForMultipleHandles(0, slice, 1, &idle, &index);
    } else {
      Sleep(slice);
    }
  }
}

namespace {

// The call object of one STA: Invoke(1) with the address of the function as
// its one VT_I8 argument runs it on the apartment's thread. Reached only from
// this process (the address means nothing elsewhere).
class ApartmentRunner final : public ComObject<ApartmentRunner, IDispatch> {
 public:
  using ComObject::ComObject;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return DISP_E_BADINDEX;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    if (id != 1 || !params || params->cArgs != 1 || params->rgvarg[0].vt != VT_I8)
      return DISP_E_MEMBERNOTFOUND;
    auto* fn = reinterpret_cast<const std::function<HRESULT()>*>(params->rgvarg[0].llVal);
    return (*fn)();
  }
};

struct Target {
  DWORD cookie = 0;
  int users = 0;
};

std::mutex g_targetsMu;
std::map<DWORD, Target> g_targets;  // STA thread -> its runner in the table

}  // namespace

IGlobalInterfaceTable* GlobalInterfaceTable() {
  // The system's table: one per process; never released.
  static IGlobalInterfaceTable* table = [] {
    IGlobalInterfaceTable* t = nullptr;
    if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&t))))
      return static_cast<IGlobalInterfaceTable*>(nullptr);
    return t;
  }();
  return table;
}

ApartmentCallTarget::ApartmentCallTarget() : thread_(GetCurrentThreadId()) {
  if (CurrentApartment() != ApartmentKind::kSingleThreaded || !GlobalInterfaceTable()) {
    thread_ = 0;
    return;
  }
  std::lock_guard lock(g_targetsMu);
  Target& t = g_targets[thread_];
  if (t.users++ > 0) return;
  IDispatch* runner = nullptr;
  if (SUCCEEDED(CreateComObject<ApartmentRunner>(nullptr, IID_IDispatch,
                                                 reinterpret_cast<void**>(&runner)))) {
    if (FAILED(GlobalInterfaceTable()->RegisterInterfaceInGlobal(runner, IID_IDispatch, &t.cookie)))
      t.cookie = 0;
    runner->Release();
  }
}

ApartmentCallTarget::~ApartmentCallTarget() {
  if (!thread_) return;
  DWORD cookie = 0;
  {
    std::lock_guard lock(g_targetsMu);
    auto it = g_targets.find(thread_);
    if (it == g_targets.end() || --it->second.users > 0) return;
    cookie = it->second.cookie;
    g_targets.erase(it);
  }
  if (cookie) GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie);
}

HRESULT RunInApartment(DWORD threadId, const std::function<HRESULT()>& fn) {
  if (threadId == GetCurrentThreadId()) return fn();
  DWORD cookie = 0;
  {
    std::lock_guard lock(g_targetsMu);
    auto it = g_targets.find(threadId);
    if (it != g_targets.end()) cookie = it->second.cookie;
  }
  if (!cookie) return RPC_E_DISCONNECTED;
  // The proxy needs an apartment; a caller without one joins the MTA for the
  // call.
  const bool joined = CurrentApartment() == ApartmentKind::kNone &&
                      SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  HRESULT hr = RPC_E_DISCONNECTED;
  IDispatch* runner = nullptr;
  if (SUCCEEDED(GlobalInterfaceTable()->GetInterfaceFromGlobal(
          cookie, IID_IDispatch, reinterpret_cast<void**>(&runner)))) {
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I8;
    arg.llVal = static_cast<LONGLONG>(reinterpret_cast<std::intptr_t>(&fn));
    DISPPARAMS params{&arg, nullptr, 1, 0};
    hr = runner->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                        nullptr, nullptr);
    runner->Release();
    // A home apartment that has ended answers through the proxy with one of
    // the disconnection codes; callers see the one this layer documents.
    if (hr == CO_E_OBJNOTCONNECTED || hr == RPC_E_SERVER_DIED_DNE || hr == RPC_E_SERVER_DIED)
      hr = RPC_E_DISCONNECTED;
  }
  if (joined) CoUninitialize();
  return hr;
}

}  // namespace plat::com
