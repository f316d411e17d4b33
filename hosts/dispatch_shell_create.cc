#include "hosts/dispatch_shell_create.h"

#include <vector>

#include "platform/base/codepage.h"

namespace zavsh {

using plat::com::ComPtr;

namespace {

// Modules whose objects are gone stay loaded until the process ends, as a
// script host keeps them: unloading one that still runs a thread, or whose
// own statics still hold memory, gains nothing right before the exit.
std::vector<std::unique_ptr<plat::com::Module>>& KeptModules() {
  static auto* kept = new std::vector<std::unique_ptr<plat::com::Module>>;
  return *kept;
}

}  // namespace

HRESULT ShellObject::Create(const CreateOptions& o, std::string* what) {
  Release();
  CLSID clsid = GUID_NULL;
  HRESULT hr = S_OK;
  if (o.clsid) {
    clsid = *o.clsid;
  } else {
    const std::u16string progId = plat::Utf8ToWide(o.progId);
    hr = CLSIDFromProgID(plat::com::OleText(progId), &clsid);
    if (FAILED(hr)) {
      // A module of the default class needs no registration.
      if (o.module.empty() || o.progId != kDefaultProgId) {
        *what = "CLSIDFromProgID(" + o.progId + ") failed";
        return hr;
      }
      clsid = kDefaultClsid;
    }
  }

  ComPtr<IDispatch> object;
  if (o.module.empty()) {
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.put_void());
    if (FAILED(hr)) {
      *what = "CoCreateInstance(" + plat::com::FormatGuid(clsid) + ") failed";
      return hr;
    }
  } else {
    auto module = std::make_unique<plat::com::Module>(plat::com::Module::Load(o.module));
    if (!module->handle()) {
      *what =
          "cannot load " + o.module + (module->error().empty() ? "" : " (" + module->error() + ")");
      return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    }
    auto getClassObject =
        reinterpret_cast<DllGetClassObjectFn>(module->Symbol("DllGetClassObject"));
    if (!getClassObject) {
      *what = module->path() + " has no DllGetClassObject";
      return CO_E_ERRORINDLL;
    }
    ComPtr<IClassFactory> factory;
    hr = getClassObject(clsid, IID_IClassFactory, factory.put_void());
    if (FAILED(hr) || !factory) {
      *what = "DllGetClassObject(" + plat::com::FormatGuid(clsid) + ") failed";
      return FAILED(hr) ? hr : E_POINTER;
    }
    hr = factory->CreateInstance(nullptr, IID_IDispatch, object.put_void());
    if (FAILED(hr)) {
      *what = "IClassFactory::CreateInstance failed";
      return hr;
    }
    factory.Reset();
    module_ = std::move(module);
  }
  if (!object) {
    *what = "the class factory gave no object";
    return E_POINTER;
  }
  object_ = std::move(object);
  return S_OK;
}

void ShellObject::Release() {
  object_.Reset();
  if (module_) KeptModules().push_back(std::move(module_));
}

}  // namespace zavsh
