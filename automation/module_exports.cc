// The exports of libVonaril.so (see platform/com/com_module.map): the four entry points of an
// in-process server. Not part of the static library.
#include "automation/class_factory.h"
#include "platform/com/module.h"

namespace {

std::string OwnPath() { return plat::com::ModuleFileName(reinterpret_cast<const void*>(&OwnPath)); }

}  // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return vonaril::GetClassObject(rclsid, riid, ppv);
}

HRESULT DllCanUnloadNow() { return vonaril::CanUnloadNow(); }

HRESULT DllRegisterServer() {
  std::string path = OwnPath();
  if (path.empty()) return SELFREG_E_CLASS;
  return vonaril::RegisterServer(path);
}

HRESULT DllUnregisterServer() {
  std::string path = OwnPath();
  if (path.empty()) return SELFREG_E_CLASS;
  return vonaril::UnregisterServer(path);
}

}  // extern "C"
