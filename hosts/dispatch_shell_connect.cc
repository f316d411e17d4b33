#include "hosts/dispatch_shell_connect.h"

namespace zavsh {

using plat::com::ComPtr;

namespace {

// The type info among the coclass's interfaces whose guid is iid.
ComPtr<ITypeInfo> SourceTypeInfo(IProvideClassInfo* provider, const IID& iid) {
  ComPtr<ITypeInfo> coclass;
  if (FAILED(provider->GetClassInfo(coclass.put())) || !coclass) return nullptr;
  TYPEATTR* attr = nullptr;
  if (FAILED(coclass->GetTypeAttr(&attr)) || !attr) return nullptr;
  const WORD n = attr->cImplTypes;
  coclass->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < n; ++i) {
    HREFTYPE ref = 0;
    ComPtr<ITypeInfo> itf;
    if (FAILED(coclass->GetRefTypeOfImplType(i, &ref)) ||
        FAILED(coclass->GetRefTypeInfo(ref, itf.put())) || !itf)
      continue;
    TYPEATTR* a = nullptr;
    if (FAILED(itf->GetTypeAttr(&a)) || !a) continue;
    const bool match = IsEqualIID(a->guid, iid);
    itf->ReleaseTypeAttr(a);
    if (match) return itf;
  }
  return nullptr;
}

}  // namespace

HRESULT EventConnection::Connect(IDispatch* object, DispatchShell& shell, std::string* step) {
  Disconnect();
  auto failAt = [step](const char* what, HRESULT hr) {
    *step = what;
    return hr;
  };
  ComPtr<IDispatch> obj(object);
  ComPtr<IProvideClassInfo2> info;
  HRESULT hr = obj.As(&info);
  if (FAILED(hr)) return failAt("IProvideClassInfo2", hr);
  IID source = GUID_NULL;
  hr = info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source);
  if (FAILED(hr)) return failAt("GetGUID", hr);
  ComPtr<ITypeInfo> events = SourceTypeInfo(info.get(), source);
  shell.SetSourceInterface(source, events.get());

  ComPtr<IConnectionPointContainer> container;
  hr = obj.As(&container);
  if (FAILED(hr)) return failAt("IConnectionPointContainer", hr);
  ComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(source, point.put());
  if (FAILED(hr)) return failAt("FindConnectionPoint", hr);
  DWORD cookie = 0;
  hr = point->Advise(shell.sink(), &cookie);
  if (FAILED(hr)) return failAt("Advise", hr);
  point_ = std::move(point);
  cookie_ = cookie;
  return S_OK;
}

void EventConnection::Disconnect() {
  if (!point_) return;
  point_->Unadvise(cookie_);
  point_.Reset();
  cookie_ = 0;
}

}  // namespace zavsh
