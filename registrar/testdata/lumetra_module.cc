// A stand-in for the sibling line-subscription module, for the registrar's
// tests and demo: it only registers and unregisters one class. The real
// module is not part of this system.
#include "platform/com/com.h"

namespace {

using namespace plat::com;

// {0B6E4F12-7A93-4C25-B1D8-5E2F3A4C6D71}
const CLSID kClsid = {0x0B6E4F12, 0x7A93, 0x4C25, {0xB1, 0xD8, 0x5E, 0x2F, 0x3A, 0x4C, 0x6D, 0x71}};

ClassRegistration Registration() {
  ClassRegistration r;
  r.clsid = kClsid;
  r.description = "Lumetra Line Subscription";
  r.progId = "Lumetra.Subscription.1";
  r.versionIndependentProgId = "Lumetra.Subscription";
  r.modulePath = ModuleFileName(reinterpret_cast<const void*>(&Registration));
  return r;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID, REFIID,
                                                                            void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_OK; }

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return RegisterServer(Registration(), nullptr);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return UnregisterServer(Registration(), nullptr);
}
