// EventSink: the sink a host advises on an object's connection point. It
// answers the source interface's IID (set with SetSource before advising) as
// IDispatch and hands every Invoke, the event's DISPID and arguments, to its
// handler, on the thread the call arrives on (the host's apartment). Detach
// ends the handler's calls, for an owner that goes before the last reference
// to the sink does. No type information of its own.
#pragma once

#include <functional>
#include <utility>

#include "platform/com/com_object.h"

namespace zavsh {

class EventSink final : public plat::com::ComObject<EventSink, IDispatch> {
 public:
  using Handler = std::function<void(DISPID, const DISPPARAMS*)>;
  explicit EventSink(Handler handler) : ComObject(nullptr), handler_(std::move(handler)) {}

  void Detach() { handler_ = nullptr; }
  void SetSource(const IID& iid) { source_ = iid; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    if (handler_) handler_(id, params);
    return S_OK;
  }

 protected:
  void* FindInterface(REFIID riid) override {
    if (!IsEqualIID(source_, GUID_NULL) && IsEqualIID(riid, source_))
      return static_cast<IDispatch*>(this);
    return nullptr;
  }

 private:
  Handler handler_;
  IID source_ = GUID_NULL;
};

}  // namespace zavsh
