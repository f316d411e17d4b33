// A tiny in-process server for the loader, registration and regsvr32 tests:
// one aggregatable dispatch class, a class factory with server locks, and the
// four module entry points.
#include "platform/com/com.h"

namespace {

using namespace plat::com;

// {6F2C1A50-3B7D-4E8A-9C11-2D4E5F60718A}
const CLSID kClsid = {0x6F2C1A50, 0x3B7D, 0x4E8A, {0x9C, 0x11, 0x2D, 0x4E, 0x5F, 0x60, 0x71, 0x8A}};
// {6F2C1A51-3B7D-4E8A-9C11-2D4E5F60718A}
const IID kIid = {0x6F2C1A51, 0x3B7D, 0x4E8A, {0x9C, 0x11, 0x2D, 0x4E, 0x5F, 0x60, 0x71, 0x8A}};

class CTestObject;

HRESULT Echo(void*, VARIANT* args, VARIANT* result) {
  result->bstrVal = SysAllocStringLen(args[0].bstrVal, SysStringLen(args[0].bstrVal));
  return S_OK;
}

// What CoInitializeEx says on the calling thread: S_FALSE when the caller's
// apartment is visible to this module's copy of the library.
HRESULT ApartmentSeen(void*, VARIANT*, VARIANT* result) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(hr)) CoUninitialize();
  result->lVal = hr;
  return S_OK;
}

// The thread that runs the call: a call made through a proxy of the global
// interface table runs on the thread of the object's apartment.
HRESULT CallerThread(void*, VARIANT*, VARIANT* result) {
  result->lVal = static_cast<LONG>(GetCurrentThreadId());
  return S_OK;
}

// Fails with an error object on the thread, as a member that explains its
// failure does.
HRESULT Refuse(void*, VARIANT*, VARIANT*) {
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetDescription(const_cast<LPOLESTR>(OLESTR("the test object refuses")));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return E_ACCESSDENIED;
}

constexpr DispParam kEchoParams[] = {{"bstrText", VT_BSTR}};
constexpr DispMember kMembers[] = {
    {"Echo", 1, MemberKind::kMethod, kEchoParams, VT_BSTR, "pResult", &Echo},
    {"ApartmentSeen", 2, MemberKind::kPropGet, {}, VT_I4, "pHr", &ApartmentSeen},
    {"CallerThread", 3, MemberKind::kPropGet, {}, VT_I4, "pThreadId", &CallerThread},
    {"Refuse", 4, MemberKind::kMethod, {}, VT_EMPTY, nullptr, &Refuse},
};
const DispInterface kInterface = {"ITestObject", kIid, kMembers};

class CTestObject final : public ComObject<CTestObject, IDispatch> {
 public:
  static constexpr bool kAggregatable = true;
  using ComObject::ComObject;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    if (!n) return E_POINTER;
    *n = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID, ITypeInfo** out) override {
    if (i != 0) return DISP_E_BADINDEX;
    return CreateDispTypeInfo(kInterface, out);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT n, LCID,
                                          DISPID* ids) override {
    return DispGetIDsOfNames(kInterface, names, n, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp,
                                   VARIANT* result, EXCEPINFO* ei, UINT* argErr) override {
    return DispInvoke(kInterface, this, id, flags, dp, result, ei, argErr);
  }

 protected:
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, kIid) ? static_cast<IDispatch*>(this) : nullptr;
  }
};

class CFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is static; it holds the module while someone holds it.
  ULONG STDMETHODCALLTYPE AddRef() override {
    ModuleLock();
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ModuleUnlock();
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return CreateComObject<CTestObject>(outer, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ModuleLock() : ModuleUnlock();
    return S_OK;
  }
};

CFactory g_factory;

ClassRegistration Registration() {
  ClassRegistration r;
  r.clsid = kClsid;
  r.description = "Zav Test Object";
  r.progId = "ZavTest.Object.1";
  r.versionIndependentProgId = "ZavTest.Object";
  r.modulePath = ModuleFileName(reinterpret_cast<const void*>(&Registration));
  return r;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid,
                                                                            REFIID riid,
                                                                            void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(clsid, kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return ModuleCanUnload() ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return RegisterServer(Registration(), nullptr);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return UnregisterServer(Registration(), nullptr);
}
