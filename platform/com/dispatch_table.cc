/*
 * Serves IDispatch calls from tables of members: a name is resolved to an id, and an id with its
 * call flags to a member whose function is run. InvokeMember is the core, shared by DispInvoke for
 * dispatch callers and CallMember for direct C++ callers; it maps the reversed argument array to
 * parameters, converts the values, calls the member and writes outputs back. EventArgs and
 * FireEvent go the other way, collecting values in parameter order and sending them to a sink.
 * Converted values live in ArgVector, so a value handed to a caller must be reset there or it
 * would be freed twice.
 */
#include "platform/com/dispatch_table.h"

#include <cstring>
#include <vector>

#include "platform/com/error_info.h"

namespace plat::com {
namespace {

// Folds ASCII letters only, so 'A' (65) becomes 'a' (97); other characters must match exactly.
char16_t Lower(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }

// Matches one UTF-16 unit against one byte, lengths included, so table names need to be ASCII. A
// null table name matches nothing.
bool NameEquals(std::u16string_view a, const char* b) {
  if (!b) return false;
  std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t k = 0; k < n; ++k)
    if (Lower(a[k]) != Lower(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

// The flags may be combined: DISPATCH_METHOD | DISPATCH_PROPERTYGET (3) fits both a method and a
// getter, and FindMember then takes whichever comes first in the table.
bool KindFits(MemberKind kind, WORD wFlags) {
  switch (kind) {
    case MemberKind::kMethod:
      return wFlags & DISPATCH_METHOD;
    case MemberKind::kPropGet:
      return wFlags & DISPATCH_PROPERTYGET;
    case MemberKind::kPropPut:
      return wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  }
  return false;
}

VARTYPE BaseType(VARTYPE vt) { return static_cast<VARTYPE>(vt & ~VT_BYREF); }
bool IsOut(const DispParam& p) { return (p.flags & kParamOut) || (p.vt & VT_BYREF); }

// Automation callers pass this value in the place of an argument they leave out, so it counts as
// absent rather than as an error value.
bool IsMissingMarker(const VARIANT& v) {
  return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND;
}

// A zero value of type vt (VT_EMPTY for VT_VARIANT).
void ZeroOf(VARTYPE vt, VARIANT* v) {
  VariantInit(v);
  // VT_VARIANT is valid only together with VT_BYREF, so a variant parameter starts as VT_EMPTY
  // instead.
  if (vt != VT_VARIANT && vt != VT_EMPTY) v->vt = vt;
}

// Writes a typed value through a caller's by-reference argument, taking over
// what the value owns. False when the reference cannot hold it.
bool StoreByRef(VARIANT* ref, VARIANT* value) {
  VARTYPE target = BaseType(ref->vt);
  if (!ref->byref) return false;
  if (target == VT_VARIANT) {
    VariantClear(ref->pvarVal);
    *ref->pvarVal = *value;
    // The contents now belong to the caller's variant; without this reset the owning ArgVector
    // would free them too.
    VariantInit(value);
    return true;
  }
  if (value->vt != target) {
    HRESULT hr = VariantChangeType(value, value, 0, target);
    if (FAILED(hr)) return false;
  }
  switch (target) {
    case VT_I1:
      *ref->pcVal = value->cVal;
      break;
    case VT_UI1:
      *ref->pbVal = value->bVal;
      break;
    case VT_I2:
      *ref->piVal = value->iVal;
      break;
    case VT_UI2:
      *ref->puiVal = value->uiVal;
      break;
    case VT_I4:
      *ref->plVal = value->lVal;
      break;
    case VT_UI4:
      *ref->pulVal = value->ulVal;
      break;
    case VT_INT:
      *ref->pintVal = value->intVal;
      break;
    case VT_UINT:
      *ref->puintVal = value->uintVal;
      break;
    case VT_I8:
      *ref->pllVal = value->llVal;
      break;
    case VT_UI8:
      *ref->pullVal = value->ullVal;
      break;
    case VT_R4:
      *ref->pfltVal = value->fltVal;
      break;
    case VT_R8:
      *ref->pdblVal = value->dblVal;
      break;
    case VT_BOOL:
      *ref->pboolVal = value->boolVal;
      break;
    case VT_ERROR:
      *ref->pscode = value->scode;
      break;
    case VT_BSTR:
      // The caller's old string is freed before its slot is overwritten, as the caller has no
      // other pointer to it.
      SysFreeString(*ref->pbstrVal);
      *ref->pbstrVal = value->bstrVal;
      VariantInit(value);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (*ref->ppunkVal) (*ref->ppunkVal)->Release();
      *ref->ppunkVal = value->punkVal;
      VariantInit(value);
      break;
    default:
      // A type without a case above cannot be written back. Supporting a new by-reference type
      // needs a case here, with a reset of value if it owns memory.
      return false;
  }
  return true;
}

class ArgVector {
 public:
  explicit ArgVector(std::size_t n) : v_(n) {
    for (auto& a : v_) VariantInit(&a);
  }
  ~ArgVector() {
    for (auto& a : v_) VariantClear(&a);
  }
  VARIANT& operator[](std::size_t i) { return v_[i]; }
  VARIANT* data() { return v_.data(); }

 private:
  std::vector<VARIANT> v_;
};

// The argument checks and conversions finish before the member runs, so a bad argument has no side
// effects. A null source marks a direct call, for which no strings are put in pExcepInfo.
HRESULT InvokeMember(const char* source, const DispMember& m, void* self, DISPPARAMS* dp,
                     VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  if (!dp) dp = &none;
  if (dp->cNamedArgs > dp->cArgs) return E_INVALIDARG;
  if (dp->cArgs > 0 && !dp->rgvarg) return E_INVALIDARG;
  if (dp->cNamedArgs > 0 && !dp->rgdispidNamedArgs) return E_INVALIDARG;
  if (!m.invoke) return DISP_E_MEMBERNOTFOUND;

  const std::size_t n = m.params.size();
  std::vector<long> at(n, -1);  // parameter -> index into rgvarg
  bool namedUsed = false;
  for (UINT k = 0; k < dp->cNamedArgs; ++k) {
    DISPID pid = dp->rgdispidNamedArgs[k];
    long target;
    if (pid == DISPID_PROPERTYPUT) {
      if (m.kind != MemberKind::kPropPut || n == 0) {
        if (puArgErr) *puArgErr = k;
        return DISP_E_PARAMNOTFOUND;
      }
      // The new value of a property goes to the last parameter: with an index and a value (n = 2)
      // it is parameter 1. namedUsed stays false, so the count check below still applies.
      target = static_cast<long>(n) - 1;
    } else {
      if (pid < 0 || static_cast<std::size_t>(pid) >= n) {
        if (puArgErr) *puArgErr = k;
        return DISP_E_PARAMNOTFOUND;
      }
      target = pid;
      namedUsed = true;
    }
    if (at[target] != -1) {
      if (puArgErr) *puArgErr = k;
      return DISP_E_PARAMNOTFOUND;
    }
    at[target] = static_cast<long>(k);
  }
  const UINT positional = dp->cArgs - dp->cNamedArgs;
  std::size_t required = 0;
  // Ends one past the last parameter that is not optional: required, optional, required gives 3.
  for (std::size_t i = 0; i < n; ++i)
    if (!(m.params[i].flags & kParamOptional)) required = i + 1;
  if (positional > n) return DISP_E_BADPARAMCOUNT;
  for (UINT j = 0; j < positional; ++j) {
    if (at[j] != -1) {
      if (puArgErr) *puArgErr = dp->cArgs - 1 - j;
      return DISP_E_PARAMNOTFOUND;
    }
    // Named arguments fill the front of rgvarg and positional ones follow in reverse. With cArgs =
    // 3 and one named argument, parameter 0 is read from index 2 and parameter 1 from index 1.
    at[j] = static_cast<long>(dp->cArgs - 1 - j);
  }
  // With ids given by name the count alone proves nothing; a gap is then found per parameter below
  // as DISP_E_PARAMNOTOPTIONAL.
  if (!namedUsed && dp->cArgs < required) return DISP_E_BADPARAMCOUNT;

  ArgVector args(n);
  for (std::size_t i = 0; i < n; ++i) {
    const DispParam& p = m.params[i];
    const VARTYPE base = BaseType(p.vt);
    const bool out = IsOut(p);
    VARIANT* a = at[i] >= 0 ? &dp->rgvarg[at[i]] : nullptr;
    if (a && IsMissingMarker(*a)) a = nullptr;
    if (!a) {
      if (!(p.flags & kParamOptional)) return DISP_E_PARAMNOTOPTIONAL;
      ZeroOf(base, &args[i]);
      // A variant parameter lets the member see that the argument was omitted; a typed one just
      // receives zero.
      if (base == VT_VARIANT) args[i].vt = VT_ERROR, args[i].scode = DISP_E_PARAMNOTFOUND;
      continue;
    }
    const UINT argErr = static_cast<UINT>(at[i]);
    if (out && (a->vt & VT_BYREF)) {
      VARTYPE given = BaseType(a->vt);
      // A reference must have the exact type or be a VARIANT: for a VT_I4 output, VT_BYREF | VT_I2
      // is refused, since the result is stored through the caller's pointer.
      if (!a->byref || (given != base && given != VT_VARIANT)) {
        if (puArgErr) *puArgErr = argErr;
        return DISP_E_TYPEMISMATCH;
      }
    }
    if (out && !(p.flags & kParamIn)) {  // pure output: the caller's value is not read
      ZeroOf(base, &args[i]);
      continue;
    }
    HRESULT hr;
    if (base == VT_VARIANT) {
      hr = VariantCopyInd(&args[i], a);
    } else if (out && a->vt == (VT_BYREF | VT_VARIANT) && a->pvarVal->vt == VT_EMPTY) {
      ZeroOf(base, &args[i]);
      hr = S_OK;
    } else {
      hr = VariantChangeType(&args[i], a, 0, base);
    }
    if (FAILED(hr)) {
      if (puArgErr) *puArgErr = argErr;
      return DISP_E_TYPEMISMATCH;
    }
  }

  ArgVector result(1);
  ZeroOf(m.retval, &result[0]);
  HRESULT hr = m.invoke(self, args.data(), &result[0]);
  if (FAILED(hr)) {
    if (pExcepInfo) {
      std::memset(pExcepInfo, 0, sizeof *pExcepInfo);
      pExcepInfo->scode = hr;
      if (source) pExcepInfo->bstrSource = BStr::FromUtf8(source).Detach();
      // The member's own error object (SetErrorInfo) gives the text and, when
      // it names one, the source. Only for a dispatch caller: a direct C++
      // caller (CallMember) reads the error object itself.
      IErrorInfo* info = nullptr;
      if (source && ::GetErrorInfo(0, &info) == S_OK && info) {
        BSTR text = nullptr, from = nullptr;
        if (SUCCEEDED(info->GetDescription(&text))) pExcepInfo->bstrDescription = text;
        if (SUCCEEDED(info->GetSource(&from)) && from && SysStringLen(from) > 0) {
          SysFreeString(pExcepInfo->bstrSource);
          // Ownership of the string passes to pExcepInfo, whose receiver frees it.
          pExcepInfo->bstrSource = from;
        } else {
          SysFreeString(from);
        }
        info->Release();
      }
    }
    return DISP_E_EXCEPTION;
  }
  // Reached only on success, so a failing member leaves the caller's references untouched. Outputs
  // passed by value are skipped, having nowhere to be stored.
  for (std::size_t i = 0; i < n; ++i) {
    if (!IsOut(m.params[i]) || at[i] < 0) continue;
    VARIANT* a = &dp->rgvarg[at[i]];
    if (!(a->vt & VT_BYREF) || IsMissingMarker(*a)) continue;
    if (!StoreByRef(a, &args[i])) {
      if (puArgErr) *puArgErr = static_cast<UINT>(at[i]);
      return DISP_E_TYPEMISMATCH;
    }
  }
  // The caller's variant is overwritten without being cleared, so it must own nothing on entry.
  if (pVarResult && m.retval != VT_EMPTY) {
    *pVarResult = result[0];
    VariantInit(&result[0]);
  } else if (pVarResult) {
    VariantInit(pVarResult);
  }
  return S_OK;
}

}  // namespace

const DispMember* FindMember(const DispInterface& itf, std::u16string_view name) {
  for (const DispMember& m : itf.members)
    if (NameEquals(name, m.name)) return &m;
  return nullptr;
}

// Entries may share an id, such as the getter and setter of one property; the call flags choose
// between them.
const DispMember* FindMember(const DispInterface& itf, DISPID id, WORD wFlags) {
  for (const DispMember& m : itf.members)
    if (m.id == id && KindFits(m.kind, wFlags)) return &m;
  return nullptr;
}

// The first name is the member and the rest are its parameters, whose ids are their positions (the
// third is 2), just what InvokeMember expects for named arguments.
HRESULT DispGetIDsOfNames(const DispInterface& itf, LPOLESTR* names, UINT count, DISPID* ids) {
  if (count == 0) return S_OK;
  if (!names || !ids) return E_INVALIDARG;
  for (UINT k = 0; k < count; ++k) ids[k] = DISPID_UNKNOWN;
  if (!names[0]) return DISP_E_UNKNOWNNAME;
  const DispMember* m = FindMember(itf, U16View(names[0]));
  if (!m) return DISP_E_UNKNOWNNAME;
  ids[0] = m->id;
  HRESULT hr = S_OK;
  for (UINT k = 1; k < count; ++k) {
    if (names[k]) {
      std::u16string_view want = U16View(names[k]);
      for (std::size_t i = 0; i < m->params.size(); ++i)
        if (NameEquals(want, m->params[i].name)) ids[k] = static_cast<DISPID>(i);
    }
    // The search goes on after an unknown name, so the caller still gets the ids that were found.
    if (ids[k] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispInvoke(const DispInterface& itf, void* self, DISPID id, WORD wFlags,
                   DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                   UINT* puArgErr) {
  const DispMember* m = FindMember(itf, id, wFlags);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  return InvokeMember(itf.name, *m, self, pDispParams, pVarResult, pExcepInfo, puArgErr);
}

// Takes args in parameter order and returns the member's own failure code, such as E_FAIL, in
// place of DISP_E_EXCEPTION.
HRESULT CallMember(const DispMember& member, void* self, std::span<VARIANT> args, VARIANT* result) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // shallow: args keep ownership
  DISPPARAMS dp = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO ei{};
  HRESULT hr = InvokeMember(nullptr, member, self, &dp, result, &ei, nullptr);
  if (hr == DISP_E_EXCEPTION) hr = ei.scode;
  // By-value arguments were only read; by-reference ones were written through.
  return hr;
}

EventArgs::~EventArgs() {
  // Only the first count_ slots have been filled, so the others are not touched.
  for (std::size_t k = 0; k < count_; ++k) VariantClear(&values_[k]);
}

EventArgs& EventArgs::Add(LONG value) {
  if (count_ == kMax) {
    // The chain of Add calls cannot return an error, so the overflow is remembered and FireEvent
    // refuses the event.
    overflow_ = true;
    return *this;
  }
  VARIANT& v = values_[count_++];
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return *this;
}

EventArgs& EventArgs::Add(std::u16string_view text) {
  if (count_ == kMax) {
    overflow_ = true;
    return *this;
  }
  VARIANT& v = values_[count_++];
  VariantInit(&v);
  BSTR b = SysAllocStringLen(OleText(text.data()), static_cast<UINT>(text.size()));
  if (b) {
    v.vt = VT_BSTR;
    v.bstrVal = b;
  } else {
    // A failed allocation travels as an error value, which FireEvent copies unconverted to the
    // sink.
    v.vt = VT_ERROR;
    v.scode = E_OUTOFMEMORY;
  }
  return *this;
}

EventArgs& EventArgs::Add(const VARIANT& value) {
  if (count_ == kMax) {
    overflow_ = true;
    return *this;
  }
  VARIANT& v = values_[count_];
  VariantInit(&v);
  if (FAILED(VariantCopy(&v, const_cast<VARIANT*>(&value)))) {
    v.vt = VT_ERROR;
    v.scode = E_OUTOFMEMORY;
  }
  ++count_;
  return *this;
}

HRESULT FireEvent(IDispatch* sink, const EventArgs& args) {
  if (!sink) return E_POINTER;
  const DispMember& m = args.member();
  // The number of values must match exactly; optional parameters are not filled in here.
  if (args.overflow_ || args.size() != m.params.size()) return E_INVALIDARG;
  const std::size_t n = args.size();
  ArgVector rev(n);
  for (std::size_t i = 0; i < n; ++i) {
    const VARIANT& v = args.data()[i];
    // Reverses the order for Invoke: of three values, the first goes to index 2.
    VARIANT& dst = rev[n - 1 - i];
    VARTYPE base = BaseType(m.params[i].vt);
    VARIANT* src = const_cast<VARIANT*>(&v);  // only read (the system's signature is writable)
    HRESULT hr = (base == VT_VARIANT || v.vt == VT_ERROR) ? VariantCopy(&dst, src)
                                                          : VariantChangeType(&dst, src, 0, base);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  }
  DISPPARAMS dp = {n ? rev.data() : nullptr, nullptr, static_cast<UINT>(n), 0};
  return sink->Invoke(m.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, nullptr, nullptr,
                      nullptr);
}

}  // namespace plat::com
