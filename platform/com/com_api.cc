// The Windows-shaped entry points of apartments, messages and the global
// interface table: each goes to the process's runtime (runtime.h).
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "platform/com/runtime.h"

using plat::com::detail::Rt;

HRESULT CoInitializeEx(void*, DWORD coInit) { return Rt().Initialize(coInit); }
// The older call has no mode argument and always asks for a single-threaded apartment.
HRESULT CoInitialize(void*) { return Rt().Initialize(COINIT_APARTMENTTHREADED); }
void CoUninitialize() { Rt().Uninitialize(); }

// Asked of the system once per thread (every member of an apartment object
// checks it); kept here in the runtime, which is never unloaded, rather than in
// a module's thread-local storage.
DWORD GetCurrentThreadId() {
  // The kernel's thread id, fetched by the first call on each thread and reused by later ones,
  // which then cost no system call.
  thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

DWORD GetTickCount() {
  using namespace std::chrono;
  // Milliseconds of a clock that does not jump when the system time is set, cut to 32 bits, so the
  // count wraps after about 49.7 days. Compare two ticks by subtracting them: from 0xFFFFFFF0 to
  // 0x10 gives 32, right across the wrap.
  return static_cast<DWORD>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT min, UINT max) {
  return Rt().GetMessage(msg, hwnd, min, max);
}
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  return Rt().PeekMessage(msg, hwnd, min, max, remove);
}
LRESULT DispatchMessageA(const MSG* msg) { return Rt().DispatchMessage(msg); }
// Nothing is translated and no character message is posted; the function lets an ordinary message
// loop be written in its usual form.
BOOL TranslateMessage(const MSG*) { return FALSE; }
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  return Rt().PostMessage(hwnd, msg, w, l);
}
BOOL PostThreadMessageA(DWORD tid, UINT msg, WPARAM w, LPARAM l) {
  return Rt().PostThreadMessage(tid, msg, w, l);
}
void PostQuitMessage(int code) { Rt().PostQuitMessage(code); }

namespace plat::com {

HWND CreateMessageWindow(MessageHandler handler) { return Rt().CreateWindow(std::move(handler)); }
BOOL DestroyMessageWindow(HWND hwnd) { return Rt().DestroyWindow(hwnd); }
DWORD WindowThreadId(HWND hwnd) { return Rt().WindowThread(hwnd); }

ApartmentKind CurrentApartment() { return Rt().Current(); }

bool WaitPumping(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return Rt().WaitPumping(done, timeout);
}

WakeReason WaitPumpingOrReady(int fd, short events, const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  return Rt().WaitOrReady(fd, events, done, timeout);
}

int QueueReadyFd() { return Rt().ReadyFd(); }

HRESULT RunInApartment(DWORD threadId, const std::function<HRESULT()>& fn) {
  return Rt().RunIn(threadId, fn);
}

namespace {

// Puts the COM interface in front of the runtime's table. It has no state of its own: cookies and
// registered pointers are handled by the runtime.
class TableFacade final : public IGlobalInterfaceTable {
 public:
  // On success no reference is counted, because AddRef and Release below do not count either. An
  // unknown interface sets the result to null before failing.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IGlobalInterfaceTable)) {
      *ppv = static_cast<IGlobalInterfaceTable*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed results: the object lives as long as the process, so no number of Release calls can
  // destroy it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* unk, REFIID riid,
                                                      DWORD* cookie) override {
    return Rt().GitRegister(unk, riid, cookie);
  }
  HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD cookie) override {
    return Rt().GitRevoke(cookie);
  }
  HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) override {
    return Rt().GitGet(cookie, riid, ppv);
  }
};

}  // namespace

IGlobalInterfaceTable* GlobalInterfaceTable() {
  // Created on the first call, which the language makes safe between threads, and never deleted,
  // so the pointer stays valid even while static objects are being destroyed at exit.
  static TableFacade* table = new TableFacade;
  return table;
}

// Records the constructing thread, so an object must be created on the thread it is to belong to.
ApartmentCallTarget::ApartmentCallTarget() : thread_(GetCurrentThreadId()) {}
ApartmentCallTarget::~ApartmentCallTarget() = default;

}  // namespace plat::com
