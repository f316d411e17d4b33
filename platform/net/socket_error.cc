// WsaFromErrno on every system: the one table from C library numbers to
// Winsock ones. The numbers of the system's own calls (WsaFromGai,
// LastSocketError) are in socket_last_error.cc and its Windows twin.
#include "platform/net/socket_error.h"

#include <cerrno>

namespace plat::net {

namespace {

struct ErrnoMap {
  int err;
  int wsa;
};

// The C library's numbers that stand for a socket failure (on Windows those
// that the test seam's faults are armed with).
constexpr ErrnoMap kErrnoMap[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EMSGSIZE, WSAEMSGSIZE},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    // A write to a connection the peer has closed: Winsock reports a reset.
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
#ifdef ESHUTDOWN  // not in the Windows C runtime
    {ESHUTDOWN, WSAESHUTDOWN},
#endif
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
#ifdef EHOSTDOWN  // not in the Windows C runtime
    {EHOSTDOWN, WSAEHOSTDOWN},
#endif
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

}  // namespace

int WsaFromErrno(int err) {
  if (err == 0) return 0;
  if (err >= 10000) return err;  // already a Winsock number
  for (const ErrnoMap& m : kErrnoMap) {
    if (m.err == err) return m.wsa;
  }
  return err;
}

}  // namespace plat::net
