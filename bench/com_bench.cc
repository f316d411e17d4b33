// A synchronous IDispatch::Invoke through a global-interface-table proxy,
// from a worker thread into an object whose single-threaded apartment runs
// GetMessage/DispatchMessage, against a bare two-thread ping-pong of the same
// number of round trips.
//   com_proxied_invoke  our time / ping-pong time (the floor under
//                       event_to_host; no target of its own)
#include <atomic>
#include <thread>

#include "bench/harness.h"
#include "bench/ping_pong.h"
#include "platform/com/com.h"

namespace {

using namespace plat::com;

class Echo final : public ComObject<Echo, IDispatch> {
 public:
  using ComObject::ComObject;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    if (result && dp->cArgs == 1) {
      result->vt = VT_I4;
      result->lVal = dp->rgvarg[0].lVal + 1;
    }
    return S_OK;
  }
};

void ProxiedInvoke() {
  constexpr long kCalls = 20000;
  std::atomic<DWORD> ownerTid{0};
  DWORD cookie = 0;
  std::thread owner([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto* echo = new Echo(nullptr);
    GlobalInterfaceTable()->RegisterInterfaceInGlobal(echo, IID_IDispatch, &cookie);
    echo->Release();
    ownerTid = GetCurrentThreadId();
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    CoUninitialize();
  });
  while (!ownerTid) std::this_thread::yield();

  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComPtr<IDispatch> proxy;
  GlobalInterfaceTable()->GetInterfaceFromGlobal(cookie, IID_IDispatch, proxy.put_void());
  zavbench::Compare(
      "com_proxied_invoke", "-", [&] { zavbench::PingPong(kCalls); },
      [&] {
        for (long i = 0; i < kCalls; ++i) {
          Variant arg(LONG{static_cast<LONG>(i)});
          DISPPARAMS dp = {&arg, nullptr, 1, 0};
          Variant result;
          const HRESULT hr = proxy->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp,
                                           &result, nullptr, nullptr);
          zavbench::Check(SUCCEEDED(hr) && result.lVal == i + 1, "proxied call failed");
        }
      });
  proxy.Reset();
  GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie);
  CoUninitialize();
  RunInApartment(ownerTid, [] {
    PostQuitMessage(0);
    return S_OK;
  });
  owner.join();
}

}  // namespace

int main() { ProxiedInvoke(); }
