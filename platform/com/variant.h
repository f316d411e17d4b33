// VARIANT, the automation value, and its functions.
//
// A VARIANT owns what it holds: a BSTR is freed and an interface released by
// VariantClear; by-reference variants (VT_BYREF) own nothing. The functions
// are thread-safe; one VARIANT is used by one thread at a time.
//
// VariantChangeType converts between the scalar types (VT_I1 .. VT_UI8, VT_INT,
// VT_UINT, VT_R4, VT_R8), VT_BOOL and VT_BSTR, and between VT_UNKNOWN and
// VT_DISPATCH; a by-reference source is dereferenced first. A value that does
// not fit the target gives DISP_E_OVERFLOW, text that is no number (or no
// boolean) DISP_E_TYPEMISMATCH, a conversion that does not exist
// DISP_E_TYPEMISMATCH and a target that is no value type DISP_E_BADVARTYPE.
// Fractions round to the nearest integer, halves to even. VT_BOOL becomes the
// number 0 or -1 (all bits set in unsigned targets) and the text "0" / "-1",
// or "False" / "True" with VARIANT_ALPHABOOL; text becomes VT_BOOL from a
// number or from "true" / "false" in any case. On failure the destination is
// left as it was.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/comtypes.h"
#include "platform/com/hresult.h"

#ifndef _WIN32
struct IUnknown;
struct IDispatch;

using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;

inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
  };
};
using VARIANTARG = VARIANT;

// VariantChangeType flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

void VariantInit(VARIANT* v);
// Frees what v owns and leaves it VT_EMPTY. DISP_E_BADVARTYPE for a type that
// cannot be held (v is then left untouched).
HRESULT VariantClear(VARIANT* v);
// dest = a copy of src (strings duplicated, interfaces AddRef'ed; by-reference
// variants copied as references). dest is cleared first.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// As VariantCopy, with a by-reference source replaced by the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// dest may equal src.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);
#endif  // !_WIN32

namespace plat::com {

// Owning VARIANT: cleared on destruction. Convenience for C++ callers.
class Variant : public VARIANT {
 public:
  Variant() { VariantInit(this); }
  explicit Variant(LONG v) : Variant() { vt = VT_I4, lVal = v; }
#ifdef _WIN32
  // LONG is long there: an int would find no best constructor.
  explicit Variant(int v) : Variant(static_cast<LONG>(v)) {}
#endif
  explicit Variant(bool v) : Variant() { vt = VT_BOOL, boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
  explicit Variant(double v) : Variant() { vt = VT_R8, dblVal = v; }
  // Takes a copy of the text; VT_ERROR holding E_OUTOFMEMORY when it cannot
  // be allocated.
  explicit Variant(std::u16string_view text);
  // (Without this a string literal would pick the bool constructor.)
  explicit Variant(const OLECHAR* text) : Variant(U16View(text)) {}
#ifdef _WIN32
  // OLECHAR is wchar_t there: a u"" literal would otherwise pick bool too.
  explicit Variant(const char16_t* text) : Variant(std::u16string_view(text ? text : u"")) {}
#endif
  // A copy of v (VariantCopy; the system's declares its source writable,
  // though it only reads it).
  explicit Variant(const VARIANT& v) : Variant() { VariantCopy(this, const_cast<VARIANT*>(&v)); }
  Variant(const Variant& o) : Variant() { VariantCopy(this, const_cast<Variant*>(&o)); }
  Variant& operator=(const Variant& o) {
    if (this != &o) VariantCopy(this, const_cast<Variant*>(&o));
    return *this;
  }
  Variant(Variant&& o) noexcept : VARIANT(o) { VariantInit(&o); }
  Variant& operator=(Variant&& o) noexcept {
    if (this != &o) {
      VariantClear(this);
      static_cast<VARIANT&>(*this) = o;
      VariantInit(&o);
    }
    return *this;
  }
  ~Variant() { VariantClear(this); }

  // Takes over the content of v (v is left VT_EMPTY).
  void Attach(VARIANT* v) {
    VariantClear(this);
    static_cast<VARIANT&>(*this) = *v;
    VariantInit(v);
  }
  // Hands the content to *out (which must hold nothing that needs freeing).
  void Detach(VARIANT* out) {
    *out = *this;
    VariantInit(this);
  }
};

}  // namespace plat::com
