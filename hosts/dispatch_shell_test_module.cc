// A module holding the shell's test component, for running the zavsh program
// with --module in tests. Serves one class (the test component's); every
// other class ID gets CLASS_E_CLASSNOTAVAILABLE.
#include "hosts/fixtures/dispatch_shell_test_phone.h"

namespace {

using zavsh::test::TestPhone;

class Factory final : public plat::com::ComObject<Factory, IClassFactory> {
 public:
  explicit Factory(IUnknown* outer) : ComObject(outer) {}
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return plat::com::CreateComObject<TestPhone>(outer, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? plat::com::ModuleLock() : plat::com::ModuleUnlock();
    return S_OK;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID riid,
                                                                            void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(clsid, zavsh::test::kPhoneClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return plat::com::CreateComObject<Factory>(nullptr, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return plat::com::ModuleCanUnload() ? S_OK : S_FALSE;
}
