// IUnknown and IClassFactory, laid out as on Windows: abstract classes whose
// virtual methods come in the documented order, so that a vtable pointer is
// the interface pointer. The interface IDs are the documented ones.
// Reference counting follows the COM rules: AddRef for every copy handed
// out, Release by whoever holds it.
#pragma once

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

#ifdef _WIN32
#include <unknwn.h>
#else
extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  // outer non-null asks for an aggregated object, which must then be asked for
  // IID_IUnknown (else CLASS_E_NOAGGREGATION / E_INVALIDARG).
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};
#endif  // _WIN32
