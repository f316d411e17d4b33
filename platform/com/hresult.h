// HRESULT and the status codes of the COM stand-in, with their Windows values.
// Header only; no state.
#pragma once

#include <cstdint>

#include "platform/com/comtypes.h"

// Pastes a u onto the literal, so the argument must be a bare number, not a name or an expression.
// The cast then gives the negative value that FAILED looks for.
#define ZAV_HR(x) static_cast<HRESULT>(x##u)

#ifdef _WIN32
#include <olectl.h>  // CONNECT_E_*, SELFREG_E_*
#endif

#ifndef _WIN32
using HRESULT = std::int32_t;

// The top bit marks failure and is the sign bit here, so a sign test is enough. S_FALSE is 1 and
// counts as success.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// A Windows error number as an HRESULT (facility WIN32), 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD err) {
  // Only the low 16 bits of err are kept, then the failure bit and facility 7 are added: 126 is
  // 0x7E and gives 0x8007007E. The separate test for 0 is needed because 0 would otherwise become
  // the failure 0x80070000.
  return err == 0 ? 0 : static_cast<HRESULT>((err & 0xFFFFu) | 0x80070000u);
}

inline constexpr HRESULT S_OK = 0;
// A success code, so SUCCEEDED cannot tell it from S_OK; compare the value itself where the
// difference matters, as with GetErrorInfo on an empty slot.
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = ZAV_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = ZAV_HR(0x80004002);
inline constexpr HRESULT E_POINTER = ZAV_HR(0x80004003);
inline constexpr HRESULT E_ABORT = ZAV_HR(0x80004004);
inline constexpr HRESULT E_FAIL = ZAV_HR(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = ZAV_HR(0x8000FFFF);
// This code and the next three have the form HRESULT_FROM_WIN32 produces: error 5 gives exactly
// this value, and 0x57, that is 87, gives E_INVALIDARG.
inline constexpr HRESULT E_ACCESSDENIED = ZAV_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = ZAV_HR(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = ZAV_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = ZAV_HR(0x80070057);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = ZAV_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = ZAV_HR(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = ZAV_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = ZAV_HR(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = ZAV_HR(0x80040152);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = ZAV_HR(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = ZAV_HR(0x800401F0);
// CLSIDFromString returns this for null or malformed braced text, where IIDFromString returns
// E_INVALIDARG.
inline constexpr HRESULT CO_E_CLASSSTRING = ZAV_HR(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = ZAV_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = ZAV_HR(0x800401F9);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = ZAV_HR(0x800401FD);

inline constexpr HRESULT RPC_E_CALL_REJECTED = ZAV_HR(0x80010001);
inline constexpr HRESULT RPC_E_CHANGED_MODE = ZAV_HR(0x80010106);
// A proxy from the global interface table returns this once the owner's apartment has ended, also
// for a call still queued at that moment.
inline constexpr HRESULT RPC_E_DISCONNECTED = ZAV_HR(0x80010108);
inline constexpr HRESULT RPC_E_WRONG_THREAD = ZAV_HR(0x8001010E);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = ZAV_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = ZAV_HR(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = ZAV_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = ZAV_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = ZAV_HR(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = ZAV_HR(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = ZAV_HR(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = ZAV_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = ZAV_HR(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = ZAV_HR(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = ZAV_HR(0x8002000C);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = ZAV_HR(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = ZAV_HR(0x8002000F);

inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = ZAV_HR(0x8002801D);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = ZAV_HR(0x8002802B);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = ZAV_HR(0x80029C4A);

// The connection-point and self-registration families share numbers, as on
// Windows (both sit at the start of the interface facility's range).
inline constexpr HRESULT CONNECT_E_NOCONNECTION = ZAV_HR(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = ZAV_HR(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = ZAV_HR(0x80040202);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = ZAV_HR(0x80040203);
// Equal to CONNECT_E_NOCONNECTION, so the number alone does not tell which family it came from,
// and a switch cannot have a case for both.
inline constexpr HRESULT SELFREG_E_TYPELIB = ZAV_HR(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = ZAV_HR(0x80040201);

// Windows error numbers that module loading reports through HRESULT_FROM_WIN32.
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
// A plain error number, not an HRESULT: as it stands it is positive and SUCCEEDED would accept it,
// so it has to pass through HRESULT_FROM_WIN32 first.
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
#endif  // !_WIN32
