/*
 * Checks module name resolution and the whole life of an in-process server: registration,
 * creation, calls, unloading and the error codes on the way. The fixture gives each test a class
 * registry in its own temporary folder and puts the test thread in a single-threaded apartment.
 * Tests that need the server first call Register, which lets the module write its own entries, and
 * then create objects through the public functions. The table of loaded modules belongs to the
 * process, so objects must be released before a test ends for TearDown to empty it.
 */
#include "platform/com/module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/base/folders.h"
#include "platform/com/apartment.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch.h"
#include "platform/com/global_interface_table.h"

namespace {

using namespace plat::com;
namespace fs = std::filesystem;

const CLSID kTestClsid = {
    0x6F2C1A50, 0x3B7D, 0x4E8A, {0x9C, 0x11, 0x2D, 0x4E, 0x5F, 0x60, 0x71, 0x8A}};
// Differs from the class ID only in the last digit of the first group (51, not 50).
// AggregationAndFactoryRules also passes it as a class ID that the module does not serve.
const IID kTestIid = {0x6F2C1A51, 0x3B7D, 0x4E8A, {0x9C, 0x11, 0x2D, 0x4E, 0x5F, 0x60, 0x71, 0x8A}};

TEST(ResolveModulePathTest, DllNamesStandForSharedObjectsBesideThem) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string name, path;
  };
  // Covers upper and mixed case extensions, a relative folder, and names that are not rewritten
  // but may still be made absolute.
  const Case cases[] = {
      {"/opt/app/Vonaril.dll", "/opt/app/libVonaril.so"},
      {"/opt/app/Vonaril.DLL", "/opt/app/libVonaril.so"},
      {"Vonaril.dll", cwd + "/libVonaril.so"},
      {"sub/X.Dll", cwd + "/sub/libX.so"},
      {"/opt/app/libVonaril.so", "/opt/app/libVonaril.so"},
      {"libY.so", cwd + "/libY.so"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveModulePath(c.name), c.path) << c.name;
}

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process ID and test name keep tests running at the same time from sharing a registry file.
    dir_ = fs::temp_directory_path() /
           ("module_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    setenv("ZAV_CLASS_REGISTRY", (dir_ / "classes.reg").c_str(), 1);
    // Exactly S_OK: S_FALSE would mean that an earlier test left this thread in an apartment.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  }
  void TearDown() override {
    // Comes first, while the apartment still exists. A module left in the table would carry over
    // into the next test of this process.
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("ZAV_CLASS_REGISTRY");
    fs::remove_all(dir_);
  }

  // The Module's reference ends with this function and only the registry entries remain, so a
  // later creation has to load the server through CoGetClassObject.
  void Register() {
    Module m = Module::Load(ZAV_TEST_MODULE);
    ASSERT_TRUE(m.handle()) << m.error();
    auto reg = reinterpret_cast<DllRegisterServerFn>(m.Symbol("DllRegisterServer"));
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);
  }

  fs::path dir_;
};

TEST_F(ModuleTest, CreatesByProgIdAndUnloadsWhenUnused) {
  Register();
  CLSID byProg, byIndependent;
  ASSERT_EQ(CLSIDFromProgID(u"ZavTest.Object.1", &byProg), S_OK);
  // The ProgID without a version, in another case, must lead to the same class.
  ASSERT_EQ(CLSIDFromProgID(u"zavtest.object", &byIndependent), S_OK);
  EXPECT_TRUE(IsEqualCLSID(byProg, kTestClsid));
  EXPECT_TRUE(IsEqualCLSID(byIndependent, kTestClsid));
  LPOLESTR prog = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kTestClsid, &prog), S_OK);
  EXPECT_EQ(std::u16string(prog), u"ZavTest.Object.1");
  CoTaskMemFree(prog);

  // Canonical, for comparison with the path that the registry lookup leads to.
  const std::string so = fs::canonical(ZAV_TEST_MODULE).string();
  {
    // The block ends the object's life before the second CoFreeUnusedLibraries, which must then
    // succeed in unloading.
    ComPtr<IDispatch> obj;
    ASSERT_EQ(
        CoCreateInstance(byProg, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, obj.put_void()),
        S_OK);
    EXPECT_TRUE(IsModuleLoaded(so));
    // Echo("hi") through the module's dispatch table.
    Variant arg(u"hi"), result;
    DISPPARAMS dp = {&arg, nullptr, 1, 0};
    ASSERT_EQ(obj->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(result.bstrVal), u"hi");
    // The module sees this thread's apartment: one set of apartments per process.
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    Variant seen;
    ASSERT_EQ(obj->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &seen, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(seen.lVal, S_FALSE);

    CoFreeUnusedLibraries();  // an object is alive: stays
    EXPECT_TRUE(IsModuleLoaded(so));
  }
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsModuleLoaded(so));
}

// A package registers its module for every user with a drop-in file, with
// the module path relative to the drop-in's folder; removing the file
// unregisters it.
TEST_F(ModuleTest, DropInRegistersForEveryUserUntilRemoved) {
  Register();  // into the per-user file, then moved to a drop-in
  const fs::path dropIns = dir_ / "share/zav/classes.d";
  fs::create_directories(dropIns);
  Registry reg = LoadRegistry((dir_ / "classes.reg").string());
  const std::string key = "CLSID\\" + FormatGuid(kTestClsid) + "\\InprocServer32";
  const fs::path so = fs::canonical(ZAV_TEST_MODULE);
  // Replaces the path written by the module with one relative to the drop-in folder.
  reg.SetValue(key, "", fs::relative(so, dropIns).string());
  ASSERT_TRUE(plat::WriteFileAtomic((dropIns / "ZavTest.reg").string(), reg.Serialize()));
  // Leaves the drop-in as the only registration, so the lookups below cannot be answered from the
  // per-user file.
  fs::remove(dir_ / "classes.reg");
  setenv("ZAV_SYSTEM_CLASSES", dropIns.c_str(), 1);

  // Started from another folder, so that the relative path cannot resolve by luck.
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"ZavTest.Object", &clsid), S_OK);
  {
    ComPtr<IDispatch> obj;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, obj.put_void()),
              S_OK);
  }
  // Nothing has unloaded the module yet. Creation must fail all the same, because CoGetClassObject
  // consults the registry before its table of loaded modules.
  fs::remove(dropIns / "ZavTest.reg");
  ComPtr<IDispatch> gone;
  EXPECT_EQ(
      CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, gone.put_void()),
      REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID(u"ZavTest.Object", &clsid), CO_E_CLASSSTRING);
  // Leaves dir_ before TearDown deletes it.
  fs::current_path(cwd);
  unsetenv("ZAV_SYSTEM_CLASSES");
}

TEST_F(ModuleTest, ObjectOfTheModuleCrossesApartments) {
  Register();
  ComPtr<IDispatch> obj;
  // CLSCTX_ALL includes the in-process bit, so the wider request is served as well.
  ASSERT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_ALL, kTestIid, obj.put_void()), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(GlobalInterfaceTable()->RegisterInterfaceInGlobal(obj.get(), kTestIid, &cookie), S_OK);
  // Stays E_FAIL unless the worker gets as far as its call. The worker writes it and this thread
  // reads it only after Join.
  HRESULT hr = E_FAIL;
  JoinableThread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IDispatch> proxy;
    GlobalInterfaceTable()->GetInterfaceFromGlobal(cookie, kTestIid, proxy.put_void());
    Variant arg(u"x"), result;
    DISPPARAMS dp = {&arg, nullptr, 1, 0};
    hr = proxy ? proxy->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr)
               : E_POINTER;
    CoUninitialize();
  });
  worker.Join();  // serves the worker's call while it waits
  EXPECT_EQ(hr, S_OK);
  GlobalInterfaceTable()->RevokeInterfaceFromGlobal(cookie);
}

// The lock check at the end needs every object gone first, since a living object would also keep
// the module loaded.
TEST_F(ModuleTest, AggregationAndFactoryRules) {
  Register();
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kTestClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.put_void()),
            S_OK);
  // An outer object may only ask for the inner IUnknown.
  struct Outer : IUnknown {
    // A minimal outer object on the stack: it refuses every interface and its counts are
    // constants, so Release never destroys it.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
  } outer;
  void* p = nullptr;
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IDispatch, &p), E_INVALIDARG);
  ComPtr<IUnknown> inner;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, inner.put_void()), S_OK);
  ComPtr<IDispatch> disp;
  ASSERT_EQ(inner.As(&disp), S_OK);
  // The interface delegates to the outer object, which knows no IDispatch.
  ComPtr<IUnknown> viaOuter;
  EXPECT_EQ(disp->QueryInterface(IID_IUnknown, viaOuter.put_void()), E_NOINTERFACE);
  disp.Reset();
  inner.Reset();

  // This extra reference lasts to the end of the test, so the final IsModuleLoaded check speaks of
  // COM's table, not of whether the library is still mapped.
  Module m = Module::Load(ZAV_TEST_MODULE);
  auto dllGet = reinterpret_cast<DllGetClassObjectFn>(m.Symbol("DllGetClassObject"));
  ASSERT_TRUE(dllGet);
  EXPECT_EQ(dllGet(kTestIid, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);

  // LockServer keeps the module loaded without objects.
  const std::string so = fs::canonical(ZAV_TEST_MODULE).string();
  factory->LockServer(TRUE);
  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(IsModuleLoaded(so));
  // The lock belongs to the module, not to the factory that took it, so a new factory can release
  // it.
  ASSERT_EQ(CoGetClassObject(kTestClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.put_void()),
            S_OK);
  factory->LockServer(FALSE);
  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(IsModuleLoaded(so));
}

TEST_F(ModuleTest, Failures) {
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  CLSID c;
  EXPECT_EQ(CLSIDFromProgID(u"No.Such", &c), CO_E_CLASSSTRING);
  LPOLESTR prog;
  EXPECT_EQ(ProgIDFromCLSID(kTestClsid, &prog), REGDB_E_CLASSNOTREG);

  // Registers any path for the test class without loading it, which Register could not do for a
  // broken server.
  auto serve = [&](const std::string& path) {
    UpdateRegistry([&](Registry& r) {
      r.SetValue("CLSID\\" + FormatGuid(kTestClsid) + "\\InprocServer32", "", path);
      return true;
    });
  };
  // Resolves to libMissing.so in dir_, which does not exist, so dlopen fails.
  serve((dir_ / "Missing.dll").string());
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
  serve(ZAV_NO_EXPORTS_MODULE);
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            CO_E_ERRORINDLL);
  // 0x4 lacks the in-process bit, so the answer comes before the registered module is looked at.
  EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);

  // A new thread is in no apartment. That check precedes the registry lookup, so the bad
  // registration does not show in the result.
  std::thread([&] {
    EXPECT_EQ(CoCreateInstance(kTestClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
              CO_E_NOTINITIALIZED);
  }).join();
  // CoCreateInstance clears the pointer before its other checks, so no failure leaves a value
  // behind.
  EXPECT_EQ(p, nullptr);
}

}  // namespace
