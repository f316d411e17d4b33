// Error information beside an HRESULT, and the helpers a C++ host wants for
// errors and creation.
//
// A member that fails may leave an error object on its thread with
// SetErrorInfo; an object that does so answers ISupportErrorInfo with S_OK
// for the interface. The caller takes the object with GetErrorInfo right
// after the failing call (the slot is per thread and GetErrorInfo empties
// it). CreateErrorInfo makes a fresh, empty object to fill and hand over.
//
// HResultText names an HRESULT for a log or a message: the symbolic name of
// the codes this runtime knows ("DISP_E_UNKNOWNNAME"), its hexadecimal value,
// and a short description.
//
// CreateByProgId is CLSIDFromProgID + CoCreateInstance(CLSCTX_INPROC_SERVER)
// into a smart pointer of the interface asked for, on the calling thread's
// apartment.
#pragma once

#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"

#ifndef _WIN32
extern const IID IID_IErrorInfo;
extern const IID IID_ICreateErrorInfo;

struct IErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) = 0;

 protected:
  ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) = 0;

 protected:
  ~ICreateErrorInfo() = default;
};

#endif  // !_WIN32

ZAV_IID_OF(IErrorInfo, IID_IErrorInfo);
ZAV_IID_OF(ICreateErrorInfo, IID_ICreateErrorInfo);

#ifndef _WIN32
// dwReserved must be 0. SetErrorInfo replaces the thread's error object
// (null clears it); GetErrorInfo hands it over and empties the slot: S_OK
// with the object, S_FALSE with null when there is none.
HRESULT SetErrorInfo(DWORD dwReserved, IErrorInfo* perrinfo);
HRESULT GetErrorInfo(DWORD dwReserved, IErrorInfo** pperrinfo);
// A new error object; query it for IErrorInfo to pass it to SetErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
#endif  // !_WIN32

namespace plat::com {

// "DISP_E_UNKNOWNNAME (0x80020006): unknown name"; for a code without a
// name, "0x8xxxxxxx" and its facility, or "S_OK"/"success 0x...".
std::string HResultText(HRESULT hr);

// The description of the thread's pending error object (taken from the
// slot), or empty when there is none.
std::string TakeErrorDescription();

HRESULT CoCreateInstanceByProgId(const OLECHAR* progId, REFIID riid, void** ppv);

template <class T>
HRESULT CreateByProgId(const OLECHAR* progId, ComPtr<T>* out) {
  if (!out) return E_POINTER;
  return CoCreateInstanceByProgId(progId, IidOf<T>(), out->put_void());
}

}  // namespace plat::com
