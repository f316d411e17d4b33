/*
 * Finds an object's default event interface, gives the shell its type information and advises the
 * shell's sink, keeping the connection point and cookie needed to undo that.
 */
#include "hosts/dispatch_shell_connect.h"

#include "platform/com/type_info.h"

namespace zavsh {

using plat::com::ComPtr;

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
  ComPtr<ITypeInfo> events = plat::com::ImplementedTypeInfo(info.get(), source);
  // Set before Advise, so the shell knows the interface by the time the first event can arrive.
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
  // Stored only once Advise has succeeded; after a failure connected() is false and Disconnect
  // does nothing.
  point_ = std::move(point);
  cookie_ = cookie;
  return S_OK;
}

void EventConnection::Disconnect() {
  if (!point_) return;
  // The cookie is valid only for this connection point, so it is used before the point is
  // released.
  point_->Unadvise(cookie_);
  point_.Reset();
  cookie_ = 0;
}

}  // namespace zavsh
