// The Windows scalar types that the platform's Windows-shaped functions use,
// with their Windows widths. The Windows build takes the system's headers
// instead.
#pragma once

// Every installed C++ header builds on this one. The interfaces are written in
// C++20; an older standard is refused here, plainly, rather than failing
// somewhere deep inside.
#if __cplusplus < 202002L
#error "the zav headers need C++20 or newer (compile with -std=c++20 or a later standard)"
#endif

#ifdef _WIN32
// The system's own declarations (Winsock 2 before windows.h, which would
// otherwise pull in the old winsock.h).
#include <windows.h>
#include <winsock2.h>
#else
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using WCHAR = char16_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#endif  // _WIN32
