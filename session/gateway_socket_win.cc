#include <winsock2.h>

#include "session/gateway_socket.h"

namespace vonaril {

void SetSendBufferSize(int fd, int bytes) {
  ::setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_SNDBUF,
               reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// Winsock has no per-call MSG_DONTWAIT, and switching the socket to
// non-blocking mode (FIONBIO) would also end the receiver's blocking recv on
// it. A socket that select reports writable has room in its send buffer, and
// since the caller is the only writer, a short send then completes without
// waiting for the peer.
int SendWithoutWaiting(int fd, const char* data, int len) {
  const auto s = static_cast<SOCKET>(fd);
  fd_set writable;
  FD_ZERO(&writable);
  FD_SET(s, &writable);
  timeval now{0, 0};
  if (::select(0, nullptr, &writable, nullptr, &now) != 1) return -1;
  const int n = ::send(s, data, len, 0);
  return n > 0 ? n : -1;
}

}  // namespace vonaril
