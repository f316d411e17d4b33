// Scalar types, calling-convention markers and locale constants of the COM
// stand-in, with their Windows widths. Header only; no state.
#pragma once

#include <cstdint>

#include "platform/base/wintypes.h"

#ifdef _WIN32
// The system's COM and OLE Automation declarations; OLECHAR is wchar_t there.
#include <objbase.h>
#include <oleauto.h>
#else
#define STDMETHODCALLTYPE
#define STDAPI extern "C" HRESULT

using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using CHAR = char;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT = int;
using FLOAT = float;
using DOUBLE = double;
using SCODE = LONG;
using LCID = DWORD;
using DISPID = LONG;
using MEMBERID = DISPID;
using HREFTYPE = DWORD;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;

// An OLE string literal (L"..." on Windows).
#define OLESTR(s) u##s
#endif  // _WIN32
