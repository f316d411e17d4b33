// ComPtr<T>: an owning interface pointer (one reference, released on
// destruction). Not thread-safe itself; the pointed-at object follows its own
// rules.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/connection.h"
#include "platform/com/iid_of.h"

ZAV_IID_OF(IUnknown, IID_IUnknown);
ZAV_IID_OF(IClassFactory, IID_IClassFactory);
ZAV_IID_OF(IDispatch, IID_IDispatch);
ZAV_IID_OF(ITypeInfo, IID_ITypeInfo);
ZAV_IID_OF(IConnectionPointContainer, IID_IConnectionPointContainer);
ZAV_IID_OF(IConnectionPoint, IID_IConnectionPoint);
ZAV_IID_OF(IEnumConnections, IID_IEnumConnections);
ZAV_IID_OF(IEnumConnectionPoints, IID_IEnumConnectionPoints);
ZAV_IID_OF(IProvideClassInfo, IID_IProvideClassInfo);
ZAV_IID_OF(IProvideClassInfo2, IID_IProvideClassInfo2);
ZAV_IID_OF(ISupportErrorInfo, IID_ISupportErrorInfo);

namespace plat::com {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Shares p: takes a reference of its own.
  ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(const ComPtr& o) {
    ComPtr(o).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes over a reference the caller already holds.
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // For out-parameters: releases the current pointer and returns the slot.
  T** put() {
    Reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  // QueryInterface for U.
  template <class U>
  HRESULT As(ComPtr<U>* out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(IidOf<U>(), out->put_void());
  }
  HRESULT As(REFIID riid, void** out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(riid, out);
  }
  // Hands a new reference to *out (CopyTo of an out-parameter).
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace plat::com
