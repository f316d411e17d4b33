// ComObject: the reference counting and QueryInterface of an implementation
// class, with optional aggregation.
//
//   class CThing : public plat::com::ComObject<CThing, IDispatch, ISupportErrorInfo> { ... };
//
// Each object has one non-delegating IUnknown (Inner()) that owns the count.
// Not aggregated, the interfaces' IUnknown methods go straight to it; when an
// outer object is given at creation they go to the outer one, which holds the
// inner IUnknown and is the object's identity. QueryInterface finds IUnknown
// and each listed interface by IidOf<>; a class answers further IDs (base
// interfaces, tear-offs) by overriding FindInterface. The count is atomic, so
// any thread may AddRef/Release; the object is deleted by the final Release.
// Every live object holds a lock of the module (shared object or program) that
// holds its code, which that module's DllCanUnloadNow reads through
// ModuleCanUnload(): the count is the module's own, not the process's.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "platform/com/com_ptr.h"

// A DLL exports only what its .def file names, so nothing needs hiding there.
#ifdef _WIN32
#define ZAV_MODULE_LOCAL
#else
#define ZAV_MODULE_LOCAL __attribute__((visibility("hidden")))
#endif

namespace plat::com {

// The count of live objects and LockServer locks of the calling module. Each
// module links its own hidden copy (module_lock.cc).
ZAV_MODULE_LOCAL void ModuleLock();
ZAV_MODULE_LOCAL void ModuleUnlock();
ZAV_MODULE_LOCAL bool ModuleCanUnload();

template <class Derived, class... Interfaces>
class ComObject : public Interfaces... {
 public:
  // Whether a class factory may create this class inside an outer object.
  static constexpr bool kAggregatable = false;

  explicit ComObject(IUnknown* outer = nullptr) : inner_(this), outer_(outer ? outer : &inner_) {
    ModuleLock();
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return outer_->QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return outer_->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return outer_->Release(); }

  // The non-delegating IUnknown (the identity when not aggregated).
  IUnknown* Inner() { return &inner_; }
  // The controlling IUnknown: the outer object's, or Inner().
  IUnknown* Controlling() const { return outer_; }

 protected:
  virtual ~ComObject() { ModuleUnlock(); }

  // Further interface IDs; return the interface pointer or nullptr.
  virtual void* FindInterface(REFIID /*riid*/) { return nullptr; }

 private:
  template <class I, class... Rest>
  void* FindListed(REFIID riid) {
    if (IsEqualIID(riid, IidOf<I>())) return static_cast<I*>(static_cast<Derived*>(this));
    if constexpr (sizeof...(Rest) > 0) return FindListed<Rest...>(riid);
    return nullptr;
  }

  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(ComObject* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      void* p = owner_->template FindListed<Interfaces...>(riid);
      if (!p) p = owner_->FindInterface(riid);
      if (!p) return E_NOINTERFACE;
      *ppv = p;
      owner_->outer_->AddRef();
      return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
    ULONG STDMETHODCALLTYPE Release() override {
      ULONG n = --count_;
      if (n == 0) delete owner_;
      return n;
    }

   private:
    ComObject* owner_;
    std::atomic<ULONG> count_{1};
  };

  InnerUnknown inner_;
  IUnknown* outer_;
};

// Creates a T (constructed as T(outer, args...)) and asks it for riid, the
// way IClassFactory::CreateInstance must: with an outer object only
// IID_IUnknown may be asked for, and only of an aggregatable class.
template <class T, class... Args>
HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** ppv, Args&&... args) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && !T::kAggregatable) return CLASS_E_NOAGGREGATION;
  if (outer && !IsEqualIID(riid, IID_IUnknown)) return E_INVALIDARG;
  T* obj = new (std::nothrow) T(outer, std::forward<Args>(args)...);
  if (!obj) return E_OUTOFMEMORY;
  HRESULT hr = obj->Inner()->QueryInterface(riid, ppv);
  obj->Inner()->Release();
  return hr;
}

}  // namespace plat::com
