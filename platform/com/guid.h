// GUID, IID and CLSID with their Windows layout, text form and comparison.
// Values only; every function is pure and thread-safe.
//
// Text form: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", hex digits in any case
// when parsed, upper case when formatted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

#ifndef _WIN32
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

// Writes the braced text form and its terminating zero into out (39 units);
// returns the units written including the zero, or 0 when cchMax is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR out, int cchMax);
// Parses the braced text form. E_INVALIDARG (IIDFromString) / CO_E_CLASSSTRING
// (CLSIDFromString, which also accepts a registered ProgID) on bad text.
HRESULT IIDFromString(LPCOLESTR text, IID* out);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
#endif  // !_WIN32

namespace plat::com {

// Parses "{...}" (braces required); nullopt on anything else.
std::optional<GUID> ParseGuid(std::string_view text);
std::optional<GUID> ParseGuid(std::u16string_view text);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string FormatGuid(REFGUID guid);
std::u16string FormatGuidWide(REFGUID guid);

// Strict weak order, for maps keyed by GUID.
struct GuidLess {
  bool operator()(REFGUID a, REFGUID b) const;
};

}  // namespace plat::com
