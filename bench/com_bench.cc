// A synchronous IDispatch::Invoke through a global-interface-table proxy,
// from a worker thread into an object whose single-threaded apartment runs
// GetMessage/DispatchMessage, against a bare two-thread ping-pong (mutex and
// condition variable) of the same number of round trips measured in the same
// run ("ratio_to_pingpong": our time / ping-pong time).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bench/ping_pong.h"
#include "platform/com/com.h"

namespace {

using namespace plat::com;
using Clock = std::chrono::steady_clock;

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

void BM_ProxiedInvoke(benchmark::State& state) {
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
  Variant arg(LONG{1});
  DISPPARAMS dp = {&arg, nullptr, 1, 0};
  const auto start = Clock::now();
  for (auto _ : state) {
    Variant result;
    HRESULT hr = proxy->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &result,
                               nullptr, nullptr);
    if (FAILED(hr) || result.lVal != 2) state.SkipWithError("proxied call failed");
    benchmark::DoNotOptimize(result.lVal);
  }
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();
  proxy.Reset();
  GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie);
  CoUninitialize();
  RunInApartment(ownerTid, [] {
    PostQuitMessage(0);
    return S_OK;
  });
  owner.join();

  const double base = zavbench::PingPongSeconds(state.iterations());
  state.counters["ratio_to_pingpong"] = base > 0 ? ours / base : 0;
}
BENCHMARK(BM_ProxiedInvoke)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
