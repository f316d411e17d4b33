/*
 * Turns automation values, result codes, ids and type codes into the fixed text forms the shell
 * prints. FormatVariant settles arrays and by-reference wrappers first and hands FormatScalar a
 * base type with a pointer to its storage. The functions keep no state, and unknown types yield
 * their numeric code rather than an error.
 */
#include "hosts/dispatch_shell_format.h"

#include <cinttypes>
#include <cstdio>

#include "platform/base/codepage.h"
#include "platform/base/text_quote.h"

namespace zavsh {
namespace {

std::string Hex32(std::uint32_t v, bool pad) {
  char buf[16];
  std::snprintf(buf, sizeof buf, pad ? "0x%08" PRIx32 : "0x%" PRIx32, v);
  return buf;
}

// The length comes from the BSTR's prefix, so embedded NULs are kept. A null pointer gives the
// bare word null, distinct from the quoted "" of an empty string.
std::string FormatBstr(BSTR s) {
  if (!s) return "null";
  return QuoteText(plat::WideToUtf8(plat::com::U16View(s, SysStringLen(s))));
}

// The value of a (possibly by-reference) variant of base type vt at p, where p
// points at the union member that holds it.
std::string FormatScalar(VARTYPE vt, const void* p) {
  switch (vt) {
    case VT_EMPTY:
      return "empty";
    case VT_NULL:
      return "null";
    case VT_I1:
      return std::to_string(*static_cast<const signed char*>(p));
    case VT_UI1:
      return std::to_string(*static_cast<const unsigned char*>(p));
    case VT_I2:
      return std::to_string(*static_cast<const SHORT*>(p));
    case VT_UI2:
      return std::to_string(*static_cast<const USHORT*>(p));
    case VT_I4:
      return std::to_string(*static_cast<const LONG*>(p));
    case VT_UI4:
      return std::to_string(*static_cast<const ULONG*>(p));
    case VT_INT:
      return std::to_string(*static_cast<const INT*>(p));
    case VT_UINT:
      return std::to_string(*static_cast<const UINT*>(p));
    case VT_I8:
      return std::to_string(*static_cast<const LONGLONG*>(p));
    case VT_UI8:
      return std::to_string(*static_cast<const ULONGLONG*>(p));
    case VT_R4:
    case VT_R8: {
      double d = vt == VT_R4 ? *static_cast<const FLOAT*>(p) : *static_cast<const DOUBLE*>(p);
      char buf[64];
      // Seventeen significant digits identify a double exactly, at the price of 0.1 printing as
      // 0.10000000000000001.
      std::snprintf(buf, sizeof buf, "%.17g", d);
      return buf;
    }
    case VT_BOOL:
      // Any non-zero value counts as true, not just VARIANT_TRUE, which is -1.
      return *static_cast<const VARIANT_BOOL*>(p) ? "true" : "false";
    case VT_ERROR:
    case VT_HRESULT:
      return "error(" + Hex32(*static_cast<const std::uint32_t*>(p), true) + ")";
    case VT_BSTR:
      return FormatBstr(*static_cast<const BSTR*>(p));
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return *static_cast<IUnknown* const*>(p) ? "object" : "nothing";
    default:
      return "vt(" + std::to_string(vt) + ")";
  }
}

}  // namespace

std::string QuoteText(std::string_view utf8) { return plat::QuoteText(utf8); }

std::string FormatVariant(const VARIANT& v) {
  // Tested first because the array flag can be combined with VT_BYREF or an element type.
  if (v.vt & VT_ARRAY) return "array";
  // Must precede the general by-reference case, where a base type of VT_VARIANT would print as
  // "vt(12)" instead of the inner value.
  if (v.vt == (VT_BYREF | VT_VARIANT)) return v.pvarVal ? FormatVariant(*v.pvarVal) : "null";
  if (v.vt & VT_BYREF) {
    if (!v.byref) return "null";
    return FormatScalar(static_cast<VARTYPE>(v.vt & ~VT_BYREF), v.byref);
  }
  return FormatScalar(v.vt, &v.llVal);
}

std::string FormatHresult(HRESULT hr) { return Hex32(static_cast<std::uint32_t>(hr), true); }

// The cast keeps negative ids at 32 bits: -4 prints as 0xfffffffc.
std::string FormatDispid(DISPID id) { return Hex32(static_cast<std::uint32_t>(id), false); }

std::string TypeName(VARTYPE vt) {
  switch (vt & ~VT_BYREF) {
    case VT_EMPTY:
    case VT_VOID:
      return "void";
    case VT_I1:
      return "char";
    case VT_UI1:
      return "byte";
    case VT_I2:
      return "short";
    case VT_UI2:
      return "ushort";
    case VT_I4:
    case VT_INT:
      return "int";
    case VT_UI4:
    case VT_UINT:
      return "uint";
    case VT_I8:
      return "int64";
    case VT_UI8:
      return "uint64";
    case VT_R4:
      return "float";
    case VT_R8:
      return "double";
    case VT_BSTR:
      return "string";
    case VT_BOOL:
      return "bool";
    case VT_ERROR:
      return "scode";
    case VT_HRESULT:
      return "hresult";
    case VT_VARIANT:
      return "variant";
    case VT_DISPATCH:
      return "object";
    case VT_UNKNOWN:
      return "unknown";
    default:
      // Only the by-reference bit is removed, so an array of strings, 0x2000 + 8, is listed as
      // "vt8200".
      return "vt" + std::to_string(vt & ~VT_BYREF);
  }
}

}  // namespace zavsh
