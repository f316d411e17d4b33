#include <winsock2.h>

#include <cerrno>

#include "platform/net/socket_error.h"

namespace plat::net {

namespace {

struct ErrnoMap {
  int err;
  int wsa;
};

// The C runtime's numbers that stand for a socket failure (a fault of the
// test seam is armed with one of them).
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
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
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

// getaddrinfo reports Winsock numbers here (EAI_NONAME is WSAHOST_NOT_FOUND).
int WsaFromGai(int gaiResult) {
  if (gaiResult == 0) return 0;
  if (gaiResult == WSA_NOT_ENOUGH_MEMORY) return WSAENOBUFS;
  return gaiResult >= 10000 ? gaiResult : WSAHOST_NOT_FOUND;
}

int LastSocketError() { return WSAGetLastError(); }

}  // namespace plat::net
