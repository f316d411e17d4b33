// One COM runtime per process: a host that loads two modules through the
// class registry (the component and the runtime's test server) has one
// apartment per thread and one global interface table, shared by both
// modules, so an interface that one module hands out is called through the
// other's table on the thread that owns it.
#include <gtest/gtest.h>
#include <link.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/scratch_dir.h"
#include "platform/com/com.h"

namespace {

using namespace plat::com;

constexpr DISPID kEcho = 1, kApartmentSeen = 2, kCallerThread = 3;

LONG GetLong(IDispatch* d, DISPID id) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  Variant v;
  HRESULT hr = d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr);
  return SUCCEEDED(hr) ? v.lVal : hr;
}

int LoadedRuntimes() {
  int n = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* count) {
        std::string_view name = info->dlpi_name ? info->dlpi_name : "";
        // libzavcom.so.1, the runtime's SONAME, whatever version is behind it
        if (name.ends_with("/libzavcom.so.1")) ++*static_cast<int*>(count);
        return 0;
      },
      &n);
  return n;
}

class ComRuntimeE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZAV_CLASS_REGISTRY", (scratch_.path() + "/classes.reg").c_str(), 1);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    for (const char* path : {ZAV_VONARIL_MODULE, ZAV_TEST_MODULE}) {
      Module m = Module::Load(path);
      ASSERT_TRUE(m.handle()) << m.error();
      auto reg = reinterpret_cast<DllRegisterServerFn>(m.Symbol("DllRegisterServer"));
      ASSERT_TRUE(reg) << path;
      ASSERT_EQ(reg(), S_OK) << path;
    }
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("ZAV_CLASS_REGISTRY");
  }

  static ComPtr<IDispatch> Create(const char16_t* progId) {
    CLSID clsid;
    ComPtr<IDispatch> obj;
    if (CLSIDFromProgID(progId, &clsid) == S_OK)
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, obj.put_void());
    return obj;
  }

  plat::ScratchDir scratch_;
};

TEST_F(ComRuntimeE2e, TwoModulesShareTheHostsApartmentsAndTable) {
  ComPtr<IDispatch> phone = Create(u"Vonaril.Vonaril");
  ComPtr<IDispatch> probe = Create(u"ZavTest.Object");
  ASSERT_TRUE(phone);
  ASSERT_TRUE(probe);
  EXPECT_EQ(LoadedRuntimes(), 1);

  // The test server sees this thread's STA.
  EXPECT_EQ(GetLong(probe.get(), kApartmentSeen), S_FALSE);

  // The component takes the test server's object as its event sink: it
  // registers it in the process's global interface table.
  ComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(phone.As(&cpc), S_OK);
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(cpc->EnumConnectionPoints(points.put()), S_OK);
  ComPtr<IConnectionPoint> cp;
  ASSERT_EQ(points->Next(1, cp.put(), nullptr), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(cp->Advise(probe.get(), &cookie), S_OK);

  // A thread of the multithreaded apartment: the test server sees that
  // apartment there, and the sink the component hands it is a proxy whose
  // calls run on this thread.
  LONG seenOnWorker = 0, ranOn = 0, workerId = 0;
  HRESULT echo = E_FAIL;
  JoinableThread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    workerId = static_cast<LONG>(GetCurrentThreadId());
    seenOnWorker = GetLong(probe.get(), kApartmentSeen);
    ComPtr<IEnumConnections> sinks;
    CONNECTDATA cd{};
    if (cp->EnumConnections(sinks.put()) == S_OK && sinks->Next(1, &cd, nullptr) == S_OK) {
      ComPtr<IDispatch> sink;
      cd.pUnk->QueryInterface(IID_IDispatch, sink.put_void());
      cd.pUnk->Release();
      if (sink) {
        ranOn = GetLong(sink.get(), kCallerThread);
        Variant arg(u"across"), result;
        DISPPARAMS dp = {&arg, nullptr, 1, 0};
        echo = sink->Invoke(kEcho, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr);
        if (echo == S_OK && std::u16string_view(result.bstrVal) != u"across") echo = E_FAIL;
      }
    }
    CoUninitialize();
  });
  worker.Join();  // serves the worker's calls meanwhile

  EXPECT_EQ(seenOnWorker, RPC_E_CHANGED_MODE);
  EXPECT_EQ(ranOn, static_cast<LONG>(GetCurrentThreadId()));
  EXPECT_NE(ranOn, workerId);
  EXPECT_EQ(echo, S_OK);

  // Another STA thread is an apartment of its own, seen as such by the module.
  LONG seenOnSta = 0;
  JoinableThread sta([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    seenOnSta = GetLong(probe.get(), kApartmentSeen);
    CoUninitialize();
  });
  sta.Join();
  EXPECT_EQ(seenOnSta, S_FALSE);

  EXPECT_EQ(cp->Unadvise(cookie), S_OK);
}

}  // namespace
