// The exports of libVonaril.so (see platform/com/com_module.map): the four entry points of an
// in-process server. Not part of the static library.
#include "automation/class_factory.h"
#include "platform/com/com_barrier.h"
#include "platform/com/module.h"

namespace {

std::string OwnPath() { return plat::com::ModuleFileName(reinterpret_cast<const void*>(&OwnPath)); }

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return plat::com::ComBarrier(
      "DllGetClassObject", [&]() -> HRESULT { return vonaril::GetClassObject(rclsid, riid, ppv); });
}

HRESULT DllCanUnloadNow() {
  return plat::com::ComBarrier("DllCanUnloadNow",
                               [&]() -> HRESULT { return vonaril::CanUnloadNow(); });
}

HRESULT DllRegisterServer() {
  return plat::com::ComBarrier("DllRegisterServer", [&]() -> HRESULT {
    std::string path = OwnPath();
    if (path.empty()) return SELFREG_E_CLASS;
    return vonaril::RegisterServer(path);
  });
}

HRESULT DllUnregisterServer() {
  return plat::com::ComBarrier("DllUnregisterServer", [&]() -> HRESULT {
    std::string path = OwnPath();
    if (path.empty()) return SELFREG_E_CLASS;
    return vonaril::UnregisterServer(path);
  });
}

}  // extern "C"
