/*
 * Gives each thread a slot for one pending Automation error on platforms other than Windows, and
 * turns result codes and pending errors into text on all of them. A component creates an error
 * object, fills it through ICreateErrorInfo and sets its IErrorInfo side on the thread; the next
 * GetErrorInfo there takes it out, so an error is read once. TakeErrorDescription uses that same
 * path, while HResultText needs only the code. On Windows the system supplies the error functions
 * and just the helpers are built.
 */
#include "platform/com/error_info.h"

#include <cstdio>
#include <mutex>

#include "platform/base/codepage.h"
#include "platform/com/bstr.h"
#include "platform/com/com_object.h"
#include "platform/com/module.h"

// The system's oleaut32 keeps the error objects on Windows.
#ifndef _WIN32
const IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
const IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
#endif  // !_WIN32

namespace {

using plat::com::BStr;
using plat::com::ComPtr;

#ifndef _WIN32
// One error object: what its creator set, read back through IErrorInfo. The
// creator fills it on one thread before handing it over; the fields are then
// only read, under a lock so that a shared object stays sound.
class ErrorObject final : public plat::com::ComObject<ErrorObject, IErrorInfo, ICreateErrorInfo> {
 public:
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* p) override {
    if (!p) return E_INVALIDARG;
    std::lock_guard lock(mu_);
    *p = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* p) override { return Copy(source_, p); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* p) override { return Copy(description_, p); }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* p) override { return Copy(helpFile_, p); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* p) override {
    if (!p) return E_INVALIDARG;
    std::lock_guard lock(mu_);
    *p = helpContext_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID g) override {
    std::lock_guard lock(mu_);
    guid_ = g;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR s) override { return Set(source_, s); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR s) override { return Set(description_, s); }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR s) override { return Set(helpFile_, s); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD c) override {
    std::lock_guard lock(mu_);
    helpContext_ = c;
    return S_OK;
  }

 private:
  // The field comes in by reference and is read only once the lock is held. On success the caller
  // owns the new string and frees it with SysFreeString.
  HRESULT Copy(const std::u16string& from, BSTR* to) {
    if (!to) return E_INVALIDARG;
    std::lock_guard lock(mu_);
    *to = SysAllocStringLen(from.data(), static_cast<UINT>(from.size()));
    // A null string counts as a failed allocation only when there was text to copy; for an empty
    // field a null BSTR already means empty text.
    return *to || from.empty() ? S_OK : E_OUTOFMEMORY;
  }
  // Copies the text up to its terminating null, so the caller keeps its buffer. A null pointer
  // clears the field.
  HRESULT Set(std::u16string& field, LPOLESTR s) {
    std::lock_guard lock(mu_);
    field = s ? std::u16string(s) : std::u16string();
    return S_OK;
  }

  // Guards the fields below. It is not recursive, so Copy and Set must not be called with it held.
  std::mutex mu_;
  GUID guid_{};
  std::u16string source_, description_, helpFile_;
  DWORD helpContext_ = 0;
};

// The thread's pending error object. Released with the thread.
thread_local ComPtr<IErrorInfo> t_error;
#endif  // !_WIN32

struct Known {
  HRESULT hr;
  const char* name;
  const char* text;
};

// Searched from the top with the first match winning, so a code needs just one row.
constexpr Known kKnown[] = {
    {S_OK, "S_OK", "success"},
    {S_FALSE, "S_FALSE", "success (false)"},
    {E_NOTIMPL, "E_NOTIMPL", "not implemented"},
    {E_NOINTERFACE, "E_NOINTERFACE", "no such interface"},
    {E_POINTER, "E_POINTER", "invalid pointer"},
    {E_ABORT, "E_ABORT", "aborted"},
    {E_FAIL, "E_FAIL", "unspecified failure"},
    {E_UNEXPECTED, "E_UNEXPECTED", "unexpected failure"},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "access denied"},
    {E_HANDLE, "E_HANDLE", "invalid handle"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "out of memory"},
    {E_INVALIDARG, "E_INVALIDARG", "invalid argument"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "the class cannot be aggregated"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE",
     "the module does not serve this class"},
    {REGDB_E_READREGDB, "REGDB_E_READREGDB", "the class registry cannot be read"},
    {REGDB_E_WRITEREGDB, "REGDB_E_WRITEREGDB", "the class registry cannot be written"},
    {REGDB_E_KEYMISSING, "REGDB_E_KEYMISSING", "missing class registry key"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "class not registered"},
    {CO_E_NOTINITIALIZED, "CO_E_NOTINITIALIZED",
     "CoInitializeEx has not been called on this thread"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING", "invalid class string (ProgID or CLSID)"},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND", "the module of the class cannot be found"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL", "the module of the class is invalid"},
    {CO_E_OBJNOTCONNECTED, "CO_E_OBJNOTCONNECTED", "object not connected"},
    {RPC_E_CALL_REJECTED, "RPC_E_CALL_REJECTED", "call rejected"},
    {RPC_E_CHANGED_MODE, "RPC_E_CHANGED_MODE", "the thread is in another apartment model"},
    {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED", "the apartment of the object has ended"},
    {RPC_E_WRONG_THREAD, "RPC_E_WRONG_THREAD", "call from a thread other than the object's"},
    {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE", "unknown interface"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "member not found"},
    {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND", "parameter not found"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH", "type mismatch"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME", "unknown name"},
    {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS", "no named arguments"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE", "bad variant type"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION", "exception occurred"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW", "out of present range"},
    {DISP_E_BADINDEX, "DISP_E_BADINDEX", "invalid index"},
    {DISP_E_UNKNOWNLCID, "DISP_E_UNKNOWNLCID", "unknown locale"},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT", "wrong number of parameters"},
    {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL", "parameter not optional"},
    {TYPE_E_LIBNOTREGISTERED, "TYPE_E_LIBNOTREGISTERED", "type library not registered"},
    {TYPE_E_ELEMENTNOTFOUND, "TYPE_E_ELEMENTNOTFOUND", "element not found"},
    {TYPE_E_CANTLOADLIBRARY, "TYPE_E_CANTLOADLIBRARY", "type library cannot be loaded"},
    {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION", "no such connection"},
    {CONNECT_E_ADVISELIMIT, "CONNECT_E_ADVISELIMIT", "advise limit reached"},
    {CONNECT_E_CANNOTCONNECT, "CONNECT_E_CANNOTCONNECT", "cannot connect"},
    {CONNECT_E_OVERRIDDEN, "CONNECT_E_OVERRIDDEN", "connection overridden"},
};

}  // namespace

#ifndef _WIN32
HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  // Takes a reference of its own and drops the object set before, if there was one. A null info
  // therefore just clears the slot.
  t_error = ComPtr<IErrorInfo>(info);
  return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  // S_FALSE is a success code, so a caller must compare with S_OK or look at the pointer to know
  // that it got an object. Otherwise the slot's reference moves to the caller, and a second call
  // finds nothing.
  if (!t_error) return S_FALSE;
  *out = t_error.Detach();
  return S_OK;
}

// The new object's first reference goes to the caller. The non-throwing new turns a failed
// allocation into a null pointer, reported as E_OUTOFMEMORY, instead of an exception crossing the
// COM boundary.
HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
  if (!out) return E_INVALIDARG;
  *out = new (std::nothrow) ErrorObject();
  return *out ? S_OK : E_OUTOFMEMORY;
}
#endif  // !_WIN32

namespace plat::com {

std::string HResultText(HRESULT hr) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(hr));
  // The table comes first because some named codes also have the system error form: E_INVALIDARG,
  // 0x80070057, would otherwise read as system error 87.
  for (const Known& k : kKnown)
    if (k.hr == hr) return std::string(k.name) + " (" + hex + "): " + k.text;
  // Failure bit plus facility 7 is how HRESULT_FROM_WIN32 wraps a system code in the low 16 bits,
  // so 0x80070002 gives "system error 2".
  if ((static_cast<unsigned>(hr) & 0xFFFF0000u) == 0x80070000u)
    return std::string(hex) + ": system error " + std::to_string(hr & 0xFFFF);
  if (SUCCEEDED(hr)) return std::string(hex) + ": success";
  // The mask keeps the facility bits and drops the sign bits that shifting a negative value brings
  // in: 0x800A0001 gives facility 10.
  return std::string(hex) + ": failure of facility " + std::to_string((hr >> 16) & 0x1FFF);
}

// Reading uses up the thread's pending error, so a second call returns an empty string. Empty also
// stands for no pending error and for a description that could not be fetched.
std::string TakeErrorDescription() {
  IErrorInfo* raw = nullptr;
  if (::GetErrorInfo(0, &raw) != S_OK || !raw) return {};
  // GetErrorInfo has already passed its reference on; taking another here would leak the object.
  ComPtr<IErrorInfo> info = ComPtr<IErrorInfo>::Adopt(raw);
  BSTR text = nullptr;
  if (FAILED(info->GetDescription(&text))) return {};
  // Frees the string on return, after the conversion has read it through the view.
  BStr owned = BStr::Attach(text);
  return WideToUtf8(owned.view());
}

HRESULT CoCreateInstanceByProgId(const OLECHAR* progId, REFIID riid, void** ppv) {
  // The output is cleared before any later step can fail, so a caller that passed a valid pointer
  // finds null after a failed lookup.
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!progId) return E_INVALIDARG;
  CLSID clsid{};
  const HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  // Asks for an in-process server without aggregation; the reference in ppv is the caller's to
  // release.
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

}  // namespace plat::com
