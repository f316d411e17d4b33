/*
 * Hands out the class object for CLSID_Vonaril and describes the component for registration.
 * GetClassObject checks the class id and lets the static factory answer for the interface;
 * CreateInstance then passes on to CZavAdi::Create. RegisterServer and UnregisterServer build the
 * same two descriptions from modulePath, so removal names the same ids as registration.
 */
#include "automation/class_factory.h"

#include "automation/zav_adi.h"
#include "automation/zav_adi_object.h"
#include "platform/com/com_barrier.h"
#include "platform/com/com_object.h"

namespace vonaril {
namespace {

class ClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory))
      return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  // Constant counts: the object has static storage and is never deleted, which is also why
  // QueryInterface can hand out the pointer without AddRef.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return plat::com::ComBarrier("IClassFactory::CreateInstance",
                                 [&] { return CZavAdi::Create(outer, riid, ppv); });
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    // A nonzero BOOL locks. The client has to balance each lock with an unlock, since the module's
    // count decides the answer of CanUnloadNow.
    if (lock)
      plat::com::ModuleLock();
    else
      plat::com::ModuleUnlock();
    return S_OK;
  }
};

ClassFactory g_factory;

// The library a platform with type library files writes at registration.
const plat::com::TypeLibDesc kTypeLib{kTypeLibName,     LIBID_VONARILLib, kTypeLibMajor,
                                      kTypeLibMinor,    kTypeLibLcid,     kTypeLibHelp,
                                      &VonarilCoClass()};

}  // namespace

IClassFactory* ZavAdiClassFactory() { return &g_factory; }

plat::com::ClassRegistration ZavAdiClassRegistration(const std::string& modulePath) {
  plat::com::ClassRegistration r;
  r.clsid = CLSID_Vonaril;
  r.description = kClassDescription;
  r.progId = kProgId;
  r.versionIndependentProgId = kVersionIndependentProgId;
  r.modulePath = modulePath;
  r.threadingModel = kThreadingModel;
  r.typeLib = LIBID_VONARILLib;
  r.programmable = true;
  return r;
}

plat::com::TypeLibRegistration ZavAdiTypeLibRegistration(const std::string& modulePath) {
  plat::com::TypeLibRegistration r;
  r.libid = LIBID_VONARILLib;
  r.version = kTypeLibVersion;
  r.lcid = kTypeLibLcid;
  r.helpString = kTypeLibHelp;
  r.path = modulePath;
  r.interfaces = {{IID_IZavAdi, IZavAdiInterface().name},
                  {DIID__IZavAdiEvents, IZavAdiEventsInterface().name}};
  // The pointer refers to static storage, so it stays valid after r is returned by value.
  r.library = &kTypeLib;
  return r;
}

// A wrong class id is reported before riid is looked at; either failure leaves *ppv null.
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(rclsid, CLSID_Vonaril)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

// S_FALSE is a success code too, so a caller has to compare with S_OK rather than use SUCCEEDED.
HRESULT CanUnloadNow() { return plat::com::ModuleCanUnload() ? S_OK : S_FALSE; }

HRESULT RegisterServer(const std::string& modulePath) {
  auto cls = ZavAdiClassRegistration(modulePath);
  auto lib = ZavAdiTypeLibRegistration(modulePath);
  return plat::com::RegisterServer(cls, &lib);
}

HRESULT UnregisterServer(const std::string& modulePath) {
  auto cls = ZavAdiClassRegistration(modulePath);
  auto lib = ZavAdiTypeLibRegistration(modulePath);
  return plat::com::UnregisterServer(cls, &lib);
}

}  // namespace vonaril
