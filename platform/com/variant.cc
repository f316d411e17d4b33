/*
 * Implements the VARIANT functions for platforms other than Windows, and on every platform the
 * text constructor of the owning wrapper. A conversion first takes a by-value copy of the source
 * through VariantCopyInd; Convert then picks a path for it: a plain copy, a QueryInterface, an
 * object's value property, text, or a number held in a Num that is range-checked against the
 * target. New values are built in local variants and assigned to the destination only after it has
 * been cleared, so a failure leaves the destination alone and a conversion may run in place. The
 * functions keep no state between calls.
 */
#include "platform/com/variant.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/com/dispatch.h"

// The system's oleaut32 has these on Windows.
#ifndef _WIN32
namespace {

// VT_ERROR counts as a scalar so that it can be held and copied, but ToText and Convert refuse to
// turn it into anything else.
bool IsScalar(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_INT:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
    case VT_R4:
    case VT_R8:
    case VT_BOOL:
    case VT_ERROR:
      return true;
    default:
      return false;
  }
}

// Types a VARIANT may hold by value here.
bool IsHoldable(VARTYPE vt) {
  // VariantClear and VariantCopy refuse by-value types outside this set, so a type added here also
  // needs its ownership handled in both.
  return vt == VT_EMPTY || vt == VT_NULL || vt == VT_BSTR || vt == VT_UNKNOWN ||
         vt == VT_DISPATCH || IsScalar(vt);
}

// A number taken from a source value.
struct Num {
  // Tells which of i, u and d holds the number; the other two must not be read. Signed and
  // unsigned integers stay apart so that the full 64-bit range of each survives without passing
  // through a double.
  enum Kind { kInt, kUInt, kReal } kind = kInt;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  // Set for a VT_BOOL source, whose -1 ToUnsigned must widen to all bits instead of rejecting as
  // negative.
  bool fromBool = false;
};

bool IsBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decimal text: blanks, sign, digits, optional fraction and exponent, blanks.
bool ParseNumber(std::u16string_view s, Num* out) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  // Past this check a[0] exists, which the sign tests below rely on. Text longer than 400 units
  // after trimming counts as no number.
  if (s.empty() || s.size() > 400) return false;
  std::string a;
  for (char16_t c : s) {
    // Must come before the narrowing cast, which would otherwise cut U+0131 down to 0x31 and read
    // it as the digit 1.
    if (c > 0x7F) return false;
    a.push_back(static_cast<char>(c));
  }
  std::size_t p = 0;
  if (a[p] == '+' || a[p] == '-') ++p;
  std::size_t intDigits = 0, fracDigits = 0;
  while (p < a.size() && std::isdigit(static_cast<unsigned char>(a[p]))) ++p, ++intDigits;
  bool real = false;
  if (p < a.size() && a[p] == '.') {
    real = true;
    ++p;
    while (p < a.size() && std::isdigit(static_cast<unsigned char>(a[p]))) ++p, ++fracDigits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while "." and "+" fail.
  if (intDigits + fracDigits == 0) return false;
  if (p < a.size() && (a[p] == 'e' || a[p] == 'E')) {
    real = true;
    ++p;
    if (p < a.size() && (a[p] == '+' || a[p] == '-')) ++p;
    std::size_t expDigits = 0;
    while (p < a.size() && std::isdigit(static_cast<unsigned char>(a[p]))) ++p, ++expDigits;
    if (expDigits == 0) return false;
  }
  // The whole text has to match the grammar before strtod sees it, which keeps out forms that
  // strtod itself would take, such as hexadecimal, "inf" and "nan".
  if (p != a.size()) return false;
  // Integers are parsed as integers to stay exact beyond 2^53. One that does not fit 64 bits sets
  // errno and falls through to the double path: "18446744073709551616" becomes 2^64, which
  // ToUnsigned then reports as an overflow.
  if (!real) {
    errno = 0;
    if (a[0] == '-') {
      long long v = std::strtoll(a.c_str(), nullptr, 10);
      if (errno == 0) {
        out->kind = Num::kInt;
        out->i = v;
        return true;
      }
    } else {
      unsigned long long v = std::strtoull(a.c_str(), nullptr, 10);
      if (errno == 0) {
        out->kind = Num::kUInt;
        out->u = v;
        return true;
      }
    }
  }
  out->kind = Num::kReal;
  out->d = std::strtod(a.c_str(), nullptr);  // +-HUGE_VAL on overflow: range checks catch it
  return true;
}

// Only s is folded to lower case, so word must be given in lower case.
bool EqualsNoCase(std::u16string_view s, const char* word) {
  std::size_t n = std::strlen(word);
  if (s.size() != n) return false;
  for (std::size_t k = 0; k < n; ++k) {
    char16_t c = s[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(word[k])) return false;
  }
  return true;
}

// The number a by-value source stands for. DISP_E_TYPEMISMATCH when none.
HRESULT ToNum(const VARIANT& v, Num* n) {
  switch (v.vt) {
    case VT_EMPTY:
      n->kind = Num::kInt, n->i = 0;
      return S_OK;
    case VT_I1:
      n->kind = Num::kInt, n->i = v.cVal;
      return S_OK;
    case VT_I2:
      n->kind = Num::kInt, n->i = v.iVal;
      return S_OK;
    case VT_I4:
      n->kind = Num::kInt, n->i = v.lVal;
      return S_OK;
    case VT_INT:
      n->kind = Num::kInt, n->i = v.intVal;
      return S_OK;
    case VT_I8:
      n->kind = Num::kInt, n->i = v.llVal;
      return S_OK;
    case VT_UI1:
      n->kind = Num::kUInt, n->u = v.bVal;
      return S_OK;
    case VT_UI2:
      n->kind = Num::kUInt, n->u = v.uiVal;
      return S_OK;
    case VT_UI4:
      n->kind = Num::kUInt, n->u = v.ulVal;
      return S_OK;
    case VT_UINT:
      n->kind = Num::kUInt, n->u = v.uintVal;
      return S_OK;
    case VT_UI8:
      n->kind = Num::kUInt, n->u = v.ullVal;
      return S_OK;
    case VT_R4:
      n->kind = Num::kReal, n->d = v.fltVal;
      return S_OK;
    case VT_R8:
      n->kind = Num::kReal, n->d = v.dblVal;
      return S_OK;
    case VT_BOOL:
      n->kind = Num::kInt, n->i = v.boolVal ? -1 : 0, n->fromBool = true;
      return S_OK;
    case VT_BSTR: {
      // A null BSTR reads as empty text. Empty text is no number and gives a type mismatch,
      // whereas VT_EMPTY above converts to 0.
      std::u16string_view s(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal));
      return ParseNumber(s, n) ? S_OK : DISP_E_TYPEMISMATCH;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Fits n into [lo, hi] as a signed integer.
HRESULT ToSigned(const Num& n, std::int64_t lo, std::int64_t hi, std::int64_t* out) {
  switch (n.kind) {
    case Num::kInt:
      if (n.i < lo || n.i > hi) return DISP_E_OVERFLOW;
      *out = n.i;
      return S_OK;
    case Num::kUInt:
      // Compared as unsigned, because a large n.u cast to signed first could turn negative and
      // pass. The cast of hi requires that hi is not negative.
      if (n.u > static_cast<std::uint64_t>(hi)) return DISP_E_OVERFLOW;
      *out = static_cast<std::int64_t>(n.u);
      return S_OK;
    case Num::kReal: {
      double r = std::nearbyint(n.d);  // to nearest, halves to even
      // The negated form also catches NaN, for which both comparisons are false.
      if (!(r >= static_cast<double>(lo) && r <= static_cast<double>(hi))) return DISP_E_OVERFLOW;
      // As a double, the largest int64 rounds up to 2^63, so with that limit r == 2^63 passes the
      // test above, and casting it would be undefined.
      if (r >= 9223372036854775807.0) return DISP_E_OVERFLOW;  // 2^63 itself does not fit
      *out = static_cast<std::int64_t>(r);
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// Negative numbers overflow, except the -1 of a boolean, which becomes hi: for VT_UI2,
// VARIANT_TRUE gives 65535 while a VT_I4 of -1 gives DISP_E_OVERFLOW.
HRESULT ToUnsigned(const Num& n, std::uint64_t hi, std::uint64_t* out) {
  switch (n.kind) {
    case Num::kInt:
      if (n.fromBool) {  // VARIANT_TRUE keeps all its bits
        *out = n.i ? hi : 0;
        return S_OK;
      }
      if (n.i < 0 || static_cast<std::uint64_t>(n.i) > hi) return DISP_E_OVERFLOW;
      *out = static_cast<std::uint64_t>(n.i);
      return S_OK;
    case Num::kUInt:
      if (n.u > hi) return DISP_E_OVERFLOW;
      *out = n.u;
      return S_OK;
    case Num::kReal: {
      double r = std::nearbyint(n.d);
      // Rounding comes first, so -0.4 becomes -0, passes this test and gives 0. NaN fails it.
      if (!(r >= 0 && r <= static_cast<double>(hi))) return DISP_E_OVERFLOW;
      // The 64-bit limit rounds up to 2^64 as a double, so that value has to be turned away
      // separately.
      if (r >= 18446744073709551615.0) return DISP_E_OVERFLOW;
      *out = static_cast<std::uint64_t>(r);
      return S_OK;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

double ToDouble(const Num& n) {
  switch (n.kind) {
    case Num::kInt:
      return static_cast<double>(n.i);
    case Num::kUInt:
      return static_cast<double>(n.u);
    case Num::kReal:
      return n.d;
  }
  return 0;
}

// Widens byte by byte, which is correct only for ASCII input such as the number text built by
// ToText. Returns null when the allocation fails; the caller owns the result.
BSTR AllocAscii(const char* s) {
  std::size_t n = std::strlen(s);
  BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (b)
    for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<OLECHAR>(s[k]);
  return b;
}

// Writes *out only when it gets as far as allocating; on S_OK the caller owns the string.
HRESULT ToText(const VARIANT& v, USHORT flags, BSTR* out) {
  char buf[64];
  switch (v.vt) {
    case VT_EMPTY:
      buf[0] = 0;
      break;
    case VT_BSTR:
      *out = SysAllocStringLen(v.bstrVal, SysStringLen(v.bstrVal));
      return *out ? S_OK : E_OUTOFMEMORY;
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL)
        std::snprintf(buf, sizeof buf, "%s", v.boolVal ? "True" : "False");
      else
        std::snprintf(buf, sizeof buf, "%s", v.boolVal ? "-1" : "0");
      break;
    case VT_R4:
      // Seven significant digits hide the noise of widening a float: 0.1f prints as 0.1, not
      // 0.100000001490116. Doubles get fifteen below for the same reason.
      std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(v.fltVal));
      break;
    case VT_R8:
      std::snprintf(buf, sizeof buf, "%.15G", v.dblVal);
      break;
    default: {
      Num n;
      if (!IsScalar(v.vt) || v.vt == VT_ERROR || FAILED(ToNum(v, &n))) return DISP_E_TYPEMISMATCH;
      if (n.kind == Num::kUInt)
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n.u));
      else
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n.i));
    }
  }
  *out = AllocAscii(buf);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Converts a by-value, holdable source into *out (VT_EMPTY on entry).
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out) {
  // The order of these first tests matters. Anything converts to VT_EMPTY, even VT_NULL, and the
  // same-type copy must precede the rejection of VT_NULL and VT_ERROR so that null to null still
  // succeeds.
  if (vt == VT_EMPTY) return S_OK;
  if (src.vt == vt) return VariantCopy(out, &src);
  if (vt == VT_NULL || vt == VT_ERROR || src.vt == VT_NULL || src.vt == VT_ERROR)
    return DISP_E_TYPEMISMATCH;
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IUnknown* unk = src.punkVal;
    out->vt = vt;
    out->punkVal = nullptr;
    if (!unk) return S_OK;
    void* p = nullptr;
    // Goes through QueryInterface even from VT_DISPATCH to VT_UNKNOWN, since COM gives an object's
    // identity only through IID_IUnknown. The reference it returns passes to out, and src keeps
    // its own.
    HRESULT hr = unk->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
    if (FAILED(hr)) {
      out->vt = VT_EMPTY;
      return hr;
    }
    out->punkVal = static_cast<IUnknown*>(p);
    return S_OK;
  }
  if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) {
    // An object stands for its value property.
    if ((flags & VARIANT_NOVALUEPROP) || src.vt != VT_DISPATCH || !src.pdispVal)
      return DISP_E_TYPEMISMATCH;
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    HRESULT hr = src.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                                      DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    // Refusing an object as the value limits the recursion below to one level: the nested Convert
    // cannot reach Invoke again. Value is cleared on each path from here on, as this function owns
    // what Invoke returned.
    if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN || !IsHoldable(value.vt)) {
      VariantClear(&value);
      return DISP_E_TYPEMISMATCH;
    }
    hr = Convert(value, flags, vt, out);
    VariantClear(&value);
    return hr;
  }
  if (vt == VT_BSTR) {
    BSTR b = nullptr;
    HRESULT hr = ToText(src, flags, &b);
    if (FAILED(hr)) return hr;
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return S_OK;
  }
  if (vt == VT_BOOL && src.vt == VT_BSTR) {
    std::u16string_view s(src.bstrVal ? src.bstrVal : u"", SysStringLen(src.bstrVal));
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    // The two words are tried first; other text goes on to the number path, so "0" gives
    // VARIANT_FALSE and "yes" a type mismatch.
    if (EqualsNoCase(s, "true") || EqualsNoCase(s, "false")) {
      out->vt = VT_BOOL;
      out->boolVal = EqualsNoCase(s, "true") ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
  }
  Num n;
  HRESULT hr = ToNum(src, &n);
  if (FAILED(hr)) return hr;
  // These stay 0 when a range check fails. The cases below then store that 0 in out, which does no
  // harm because out->vt is still VT_EMPTY and hr is tested after the switch.
  std::int64_t i = 0;
  std::uint64_t u = 0;
  switch (vt) {
    case VT_BOOL: {
      // Tested without rounding, so 0.4 is true although it would convert to the integer 0.
      bool nonzero = n.kind == Num::kInt ? n.i != 0 : n.kind == Num::kUInt ? n.u != 0 : n.d != 0;
      out->boolVal = nonzero ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_I1:
      hr = ToSigned(n, -128, 127, &i), out->cVal = static_cast<CHAR>(i);
      break;
    case VT_I2:
      hr = ToSigned(n, -32768, 32767, &i), out->iVal = static_cast<SHORT>(i);
      break;
    case VT_I4:
    case VT_INT:
      hr = ToSigned(n, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), &i);
      // VT_INT is stored through lVal too, as intVal overlays it in the union.
      out->lVal = static_cast<LONG>(i);
      break;
    case VT_I8:
      hr = ToSigned(n, std::numeric_limits<std::int64_t>::min(),
                    std::numeric_limits<std::int64_t>::max(), &i);
      out->llVal = i;
      break;
    case VT_UI1:
      hr = ToUnsigned(n, 0xFF, &u), out->bVal = static_cast<BYTE>(u);
      break;
    case VT_UI2:
      hr = ToUnsigned(n, 0xFFFF, &u), out->uiVal = static_cast<USHORT>(u);
      break;
    case VT_UI4:
    case VT_UINT:
      hr = ToUnsigned(n, 0xFFFFFFFFu, &u), out->ulVal = static_cast<ULONG>(u);
      break;
    case VT_UI8:
      hr = ToUnsigned(n, std::numeric_limits<std::uint64_t>::max(), &u);
      out->ullVal = u;
      break;
    case VT_R4: {
      double d = ToDouble(n);
      // A finite double beyond the float range, such as 1e39, is an overflow, but an infinity from
      // a VT_R8 source passes through as an infinity.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      // Infinity can only come out of ParseNumber when strtod overflowed, as with "1e999", so for
      // text it means a number too large.
      if (std::isinf(d) && n.kind == Num::kReal && src.vt == VT_BSTR) return DISP_E_OVERFLOW;
      out->fltVal = static_cast<float>(d);
      break;
    }
    case VT_R8: {
      double d = ToDouble(n);
      if (std::isinf(d) && src.vt == VT_BSTR) return DISP_E_OVERFLOW;
      out->dblVal = d;
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  if (FAILED(hr)) return hr;
  // Set last, so a numeric conversion that fails leaves out as VT_EMPTY with nothing to free.
  out->vt = vt;
  return S_OK;
}

bool IsTargetType(VARTYPE vt) { return IsHoldable(vt); }

}  // namespace

// Overwrites without freeing, so it is for fresh storage or for a variant whose content has been
// handed on; use VariantClear on one that still owns something.
void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  // By-reference variants skip the type check as well: whatever they point at, they are just
  // reset.
  if (!(v->vt & VT_BYREF)) {
    switch (v->vt) {
      case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        // Serves VT_DISPATCH too, since pdispVal shares the storage and an IDispatch pointer is
        // also an IUnknown pointer.
        if (v->punkVal) v->punkVal->Release();
        break;
      default:
        if (!IsHoldable(v->vt)) return DISP_E_BADVARTYPE;
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!(src->vt & VT_BYREF) && !IsHoldable(src->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    // A null BSTR is copied as null and does not become an allocated empty string.
    if (src->vt == VT_BSTR && src->bstrVal) {
      copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
      // Taken before dest is cleared, because dest may hold the last other reference to the same
      // object.
      src->punkVal->AddRef();
    }
  }
  // Fails when dest carries a type that cannot be held, for instance uninitialised memory; the new
  // string or reference is then given back and dest stays as it was.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&copy);
    return hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (!(src->vt & VT_BYREF)) {
    if (dest == src) return S_OK;
    return VariantCopy(dest, src);
  }
  VARTYPE base = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
  if (!src->byref) return E_INVALIDARG;
  VARIANT value;
  VariantInit(&value);
  value.vt = base;
  switch (base) {
    case VT_VARIANT: {
      const VARIANT* inner = src->pvarVal;
      // A reference to a variant may lead to a by-reference scalar, but not to another variant
      // reference. This ends the recursion after one step, also for a variant that points at
      // itself.
      if (inner->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
      VARIANT tmp;
      VariantInit(&tmp);
      HRESULT hr = VariantCopyInd(&tmp, inner);
      if (FAILED(hr)) return hr;
      hr = VariantClear(dest);
      if (FAILED(hr)) {
        VariantClear(&tmp);
        return hr;
      }
      *dest = tmp;
      return S_OK;
    }
    case VT_I1:
      value.cVal = *src->pcVal;
      break;
    case VT_UI1:
      value.bVal = *src->pbVal;
      break;
    case VT_I2:
      value.iVal = *src->piVal;
      break;
    case VT_UI2:
      value.uiVal = *src->puiVal;
      break;
    case VT_I4:
      value.lVal = *src->plVal;
      break;
    case VT_UI4:
      value.ulVal = *src->pulVal;
      break;
    case VT_INT:
      value.intVal = *src->pintVal;
      break;
    case VT_UINT:
      value.uintVal = *src->puintVal;
      break;
    case VT_I8:
      value.llVal = *src->pllVal;
      break;
    case VT_UI8:
      value.ullVal = *src->pullVal;
      break;
    case VT_R4:
      value.fltVal = *src->pfltVal;
      break;
    case VT_R8:
      value.dblVal = *src->pdblVal;
      break;
    case VT_BOOL:
      value.boolVal = *src->pboolVal;
      break;
    case VT_ERROR:
      value.scode = *src->pscode;
      break;
    case VT_BSTR:
      // A null string stays null. If the allocation fails, value owns nothing yet and can be
      // dropped without clearing.
      if (*src->pbstrVal) {
        value.bstrVal = SysAllocStringLen(*src->pbstrVal, SysStringLen(*src->pbstrVal));
        if (!value.bstrVal) return E_OUTOFMEMORY;
      }
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      value.punkVal = *src->ppunkVal;
      if (value.punkVal) value.punkVal->AddRef();
      break;
    default:
      return DISP_E_BADVARTYPE;
  }
  // Cleared only after the value has been fetched, because src may point into dest, for example at
  // its bstrVal.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  *dest = value;
  return S_OK;
}

// Works in three stages: a by-value copy of src, a converted result, then the swap into dest.
// Since dest is cleared last, it may be the same variant as src, whose content has been read by
// then.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!IsTargetType(vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = VariantCopyInd(&value, src);
  if (FAILED(hr)) return hr;
  if (!IsHoldable(value.vt)) {
    VariantClear(&value);
    return DISP_E_BADVARTYPE;
  }
  VARIANT result;
  VariantInit(&result);
  hr = Convert(value, flags, vt, &result);
  VariantClear(&value);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *dest = result;
  return S_OK;
}

// The locale is ignored, so the result is the same for every LCID.
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
  return VariantChangeType(dest, src, flags, vt);
}

#endif  // !_WIN32

namespace plat::com {

// The length is passed explicitly, so zeros inside the text are kept. A constructor has no HRESULT
// to return, so callers that care about a failed allocation must look at vt.
Variant::Variant(std::u16string_view text) : Variant() {
  BSTR b = SysAllocStringLen(OleText(text.data()), static_cast<UINT>(text.size()));
  if (b) {
    vt = VT_BSTR;
    bstrVal = b;
  } else {
    vt = VT_ERROR;
    scode = E_OUTOFMEMORY;
  }
}

}  // namespace plat::com
