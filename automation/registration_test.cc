// libVonaril.so as a host meets it: registration into a per-test class
// registry, creation by ProgID, class information, unloading.
#include <gtest/gtest.h>

#include <cstdlib>

#include "automation/identities.h"
#include "automation/zav_adi.h"
#include "platform/base/scratch_dir.h"
#include "platform/com/com.h"

namespace vonaril {
namespace {

using plat::com::ComPtr;

// Plays two parts: the foreign registry entry that must be left alone, and a class that the module
// must refuse to create.
constexpr CLSID kOtherClass = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};

// Gives each test a registry file in its own scratch directory, an initialised apartment and a
// freshly loaded module, with one foreign class already registered.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.path() + "/classes.reg";
    // Set before the module is loaded and registered, so that registration writes to the scratch
    // file that the tests read back through path_.
    setenv("ZAV_CLASS_REGISTRY", path_.c_str(), 1);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    module_ = plat::com::Module::Load(ZAV_VONARIL_MODULE);
    ASSERT_TRUE(module_.handle()) << module_.error();
    // Both pointers lead into the loaded module and may be called only while module_ keeps it
    // loaded.
    reg_ = reinterpret_cast<DllRegisterServerFn>(module_.Symbol("DllRegisterServer"));
    unreg_ = reinterpret_cast<DllUnregisterServerFn>(module_.Symbol("DllUnregisterServer"));
    ASSERT_TRUE(reg_ && unreg_);
    // Another class that must survive our registration and unregistration.
    plat::com::ClassRegistration other;
    // The first test looks up these same values again after unregistration.
    other.clsid = kOtherClass;
    other.description = "Other";
    other.progId = "Other.Thing.1";
    other.modulePath = "/opt/other/libOther.so";
    ASSERT_EQ(S_OK, plat::com::UpdateRegistry(
                        [&](plat::com::Registry& r) {
                          plat::com::AddClassKeys(r, other);
                          return true;
                        },
                        path_));
  }
  void TearDown() override {
    // Idle in-process servers are let go while COM is still initialised; the variable is unset
    // last so that it does not leak into later tests in this process.
    CoFreeUnusedLibraries();
    CoUninitialize();
    unsetenv("ZAV_CLASS_REGISTRY");
  }

  static std::string ClassKey(REFCLSID c) { return "CLSID\\" + plat::com::FormatGuid(c); }

  // Members are destroyed in reverse order, so module_ goes before the directory that holds the
  // registry file.
  plat::ScratchDir dir_;
  std::string path_;
  plat::com::Module module_;
  DllRegisterServerFn reg_ = nullptr;
  DllUnregisterServerFn unreg_ = nullptr;
};

TEST_F(RegistrationTest, RegistersItsOwnKeysAndRemovesOnlyThem) {
  ASSERT_EQ(S_OK, reg_());
  auto r = plat::com::LoadRegistry(path_);
  const std::string cls = ClassKey(CLSID_Vonaril);
  // value_or turns a missing key or value into an empty string, which fails the comparison instead
  // of throwing.
  EXPECT_EQ("Vonaril Class", r.GetValue(cls).value_or(""));
  EXPECT_EQ(module_.path(), r.GetValue(cls + "\\InprocServer32").value_or(""));
  EXPECT_EQ("Apartment", r.GetValue(cls + "\\InprocServer32", "ThreadingModel").value_or(""));
  EXPECT_EQ("Vonaril.Vonaril.1", r.GetValue(cls + "\\ProgID").value_or(""));
  EXPECT_EQ("Vonaril.Vonaril", r.GetValue(cls + "\\VersionIndependentProgID").value_or(""));
  EXPECT_TRUE(r.KeyExists(cls + "\\Programmable"));
  EXPECT_EQ(plat::com::FormatGuid(LIBID_VONARILLib), r.GetValue(cls + "\\TypeLib").value_or(""));
  EXPECT_EQ("Vonaril.Vonaril.1", r.GetValue("Vonaril.Vonaril\\CurVer").value_or(""));
  // The version is a key level of its own below the library ID.
  const std::string lib = "TypeLib\\" + plat::com::FormatGuid(LIBID_VONARILLib) + "\\1.2";
  EXPECT_EQ("Vonaril 1.2 Type Library", r.GetValue(lib).value_or(""));

  ASSERT_EQ(S_OK, unreg_());
  // r is a snapshot, so the file has to be loaded again to see what unregistration removed.
  r = plat::com::LoadRegistry(path_);
  EXPECT_FALSE(r.KeyExists(cls));
  EXPECT_FALSE(r.KeyExists("Vonaril.Vonaril.1"));
  EXPECT_FALSE(r.KeyExists("Vonaril.Vonaril"));
  EXPECT_FALSE(r.KeyExists(lib));
  // The CLSID parent is shared with the other class and has to outlive our own subkey.
  EXPECT_TRUE(r.KeyExists("CLSID"));
  EXPECT_EQ("/opt/other/libOther.so",
            r.GetValue(ClassKey(kOtherClass) + "\\InprocServer32").value_or(""));
  EXPECT_EQ(plat::com::FormatGuid(kOtherClass), r.GetValue("Other.Thing.1\\CLSID").value_or(""));
}

TEST_F(RegistrationTest, BothProgIdsCreateTheSameClassWithItsClassInformation) {
  ASSERT_EQ(S_OK, reg_());
  for (const char16_t* progId : {u"Vonaril.Vonaril", u"Vonaril.Vonaril.1"}) {
    CLSID clsid{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_Vonaril, clsid));
    ComPtr<IDispatch> obj;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     obj.put_void()));
    ComPtr<IProvideClassInfo2> info;
    ASSERT_EQ(S_OK, obj.As(&info));
    GUID source{};
    EXPECT_EQ(S_OK, info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source));
    EXPECT_TRUE(IsEqualIID(DIID__IZavAdiEvents, source));
    // 2 is not GUIDKIND_DEFAULT_SOURCE_DISP_IID, and a kind other than that one has to be refused.
    EXPECT_NE(S_OK, info->GetGUID(2, &source));
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(S_OK, info->GetClassInfo(cls.put()));
    TYPEATTR* attr = nullptr;
    // The attributes belong to the type info and must go back through ReleaseTypeAttr, so the GUID
    // is compared before that call.
    ASSERT_EQ(S_OK, cls->GetTypeAttr(&attr));
    EXPECT_TRUE(IsEqualCLSID(CLSID_Vonaril, attr->guid));
    cls->ReleaseTypeAttr(attr);

    // Script-host path: names to ids, a method call with coercion, out
    // parameter and return value.
    UINT count = 0;
    obj->GetTypeInfoCount(&count);
    EXPECT_EQ(1u, count);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"logout")};
    DISPID id = 0;
    ASSERT_EQ(S_OK, obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
    EXPECT_EQ(0x68, id);
    // Starts at a value the call does not produce, so the 1 expected below proves that the method
    // wrote through the pointer.
    LONG detail = 77;
    VARIANT arg;
    // Passing by reference hands over the address of detail, which is how a script host receives
    // an out parameter.
    arg.vt = VT_BYREF | VT_I4;
    arg.plVal = &detail;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    plat::com::Variant result;
    ASSERT_EQ(S_OK, obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                &result, nullptr, nullptr));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(-100101, result.lVal);  // no engine in this build
    EXPECT_EQ(1, detail);
  }
}

TEST_F(RegistrationTest, ClassObjectAndUnloadCounting) {
  auto getClass = reinterpret_cast<DllGetClassObjectFn>(module_.Symbol("DllGetClassObject"));
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(module_.Symbol("DllCanUnloadNow"));
  ASSERT_TRUE(getClass && canUnload);
  ComPtr<IClassFactory> factory;
  // The refused request leaves factory empty, so the same pointer can take the real class object
  // next.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
            getClass(kOtherClass, IID_IClassFactory, factory.put_void()));
  ASSERT_EQ(S_OK, getClass(CLSID_Vonaril, IID_IClassFactory, factory.put_void()));
  // Holding the class object alone does not keep the module loaded; objects and server locks do,
  // as the next steps show.
  EXPECT_EQ(S_OK, canUnload());

  ComPtr<IUnknown> a, b;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, a.put_void()));
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, b.put_void()));
  EXPECT_NE(a.get(), b.get()) << "a new object per CreateInstance";
  EXPECT_EQ(S_FALSE, canUnload());
  // Both objects must be gone before the module may report that it can unload.
  a.Reset();
  b.Reset();
  EXPECT_EQ(S_OK, canUnload());
  // A lock has to block unloading even with no object alive.
  factory->LockServer(TRUE);
  EXPECT_EQ(S_FALSE, canUnload());
  factory->LockServer(FALSE);
  EXPECT_EQ(S_OK, canUnload());

  // Aggregation: only IUnknown may be asked for with an outer object.
  ComPtr<IDispatch> d;
  // The factory serves as the outer object simply because it is an IUnknown at hand. Asking for
  // IDispatch with an outer object must fail, while the same call for IUnknown succeeds.
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            factory->CreateInstance(factory.get(), IID_IDispatch, d.put_void()));
  ComPtr<IUnknown> inner;
  EXPECT_EQ(S_OK, factory->CreateInstance(factory.get(), IID_IUnknown, inner.put_void()));
  inner.Reset();

  // QueryInterface answers the listed interfaces and nothing else.
  ComPtr<IUnknown> o;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, o.put_void()));
  for (const IID* iid : {&IID_IZavAdi, &IID_IDispatch, &IID_IConnectionPointContainer,
                         &IID_IProvideClassInfo, &IID_IProvideClassInfo2, &IID_ISupportErrorInfo}) {
    ComPtr<IUnknown> p;
    EXPECT_EQ(S_OK, o.As(*iid, p.put_void())) << plat::com::FormatGuid(*iid);
  }
  // IClassFactory belongs to the class object, so an instance must not answer for it.
  ComPtr<IUnknown> none;
  EXPECT_EQ(E_NOINTERFACE, o.As(IID_IClassFactory, none.put_void()));
}

}  // namespace
}  // namespace vonaril
