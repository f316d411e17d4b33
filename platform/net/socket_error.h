// Socket error numbers as the components print them: the Winsock numbers
// (WSAECONNREFUSED 10061 and so on), mapped from the POSIX errno values and
// the getaddrinfo results that stand behind them here (on Windows they are
// the system's own numbers).
//
// Pure functions and constants; any thread.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#endif

// The numbers, as one table: X(name, value).
#define ZAV_WSA_ERRORS(X)     \
  X(WSAEINTR, 10004)          \
  X(WSAEBADF, 10009)          \
  X(WSAEACCES, 10013)         \
  X(WSAEFAULT, 10014)         \
  X(WSAEINVAL, 10022)         \
  X(WSAEMFILE, 10024)         \
  X(WSAEWOULDBLOCK, 10035)    \
  X(WSAEINPROGRESS, 10036)    \
  X(WSAEALREADY, 10037)       \
  X(WSAENOTSOCK, 10038)       \
  X(WSAEMSGSIZE, 10040)       \
  X(WSAEAFNOSUPPORT, 10047)   \
  X(WSAEADDRINUSE, 10048)     \
  X(WSAEADDRNOTAVAIL, 10049)  \
  X(WSAENETDOWN, 10050)       \
  X(WSAENETUNREACH, 10051)    \
  X(WSAENETRESET, 10052)      \
  X(WSAECONNABORTED, 10053)   \
  X(WSAECONNRESET, 10054)     \
  X(WSAENOBUFS, 10055)        \
  X(WSAEISCONN, 10056)        \
  X(WSAENOTCONN, 10057)       \
  X(WSAESHUTDOWN, 10058)      \
  X(WSAETIMEDOUT, 10060)      \
  X(WSAECONNREFUSED, 10061)   \
  X(WSAEHOSTDOWN, 10064)      \
  X(WSAEHOSTUNREACH, 10065)   \
  X(WSAHOST_NOT_FOUND, 11001) \
  X(WSATRY_AGAIN, 11002)      \
  X(WSANO_RECOVERY, 11003)    \
  X(WSANO_DATA, 11004)

#ifdef _WIN32
// The system's headers define the same names as macros of the same values.
// They are checked against the table and taken back, so that the names can be
// constants of this namespace as elsewhere (plat::net::WSAECONNRESET); a
// using-declaration keeps them usable unqualified, as Winsock code spells them.
#define ZAV_WSA_CHECK(name, value) static_assert(name == value, #name);
ZAV_WSA_ERRORS(ZAV_WSA_CHECK)
#undef ZAV_WSA_CHECK
#undef WSAEINTR
#undef WSAEBADF
#undef WSAEACCES
#undef WSAEFAULT
#undef WSAEINVAL
#undef WSAEMFILE
#undef WSAEWOULDBLOCK
#undef WSAEINPROGRESS
#undef WSAEALREADY
#undef WSAENOTSOCK
#undef WSAEMSGSIZE
#undef WSAEAFNOSUPPORT
#undef WSAEADDRINUSE
#undef WSAEADDRNOTAVAIL
#undef WSAENETDOWN
#undef WSAENETUNREACH
#undef WSAENETRESET
#undef WSAECONNABORTED
#undef WSAECONNRESET
#undef WSAENOBUFS
#undef WSAEISCONN
#undef WSAENOTCONN
#undef WSAESHUTDOWN
#undef WSAETIMEDOUT
#undef WSAECONNREFUSED
#undef WSAEHOSTDOWN
#undef WSAEHOSTUNREACH
#undef WSAHOST_NOT_FOUND
#undef WSATRY_AGAIN
#undef WSANO_RECOVERY
#undef WSANO_DATA
#endif

namespace plat::net {

#define ZAV_WSA_CONSTANT(name, value) inline constexpr int name = value;
ZAV_WSA_ERRORS(ZAV_WSA_CONSTANT)
#undef ZAV_WSA_CONSTANT

// The Winsock number of an errno value; 0 for 0. An errno without a Winsock
// counterpart is returned unchanged (all of them are below 10000, so they
// cannot be taken for a Winsock number).
int WsaFromErrno(int err);

// The Winsock number of a getaddrinfo result (EAI_*); 0 for 0.
int WsaFromGai(int gaiResult);

// The Winsock number of the last failed socket call of this thread:
// WSAGetLastError() on Windows, WsaFromErrno(errno) elsewhere.
int LastSocketError();

}  // namespace plat::net

#ifdef _WIN32
#define ZAV_WSA_USING(name, value) using plat::net::name;
ZAV_WSA_ERRORS(ZAV_WSA_USING)
#undef ZAV_WSA_USING
#endif
