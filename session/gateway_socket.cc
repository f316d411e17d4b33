/*
 * Makes the two direct socket calls through POSIX; MSG_DONTWAIT applies to the one send, so the
 * descriptor's own blocking mode stays unchanged.
 */
#include "session/gateway_socket.h"

#include <sys/socket.h>

namespace vonaril {

void SetSendBufferSize(int fd, int bytes) {
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int SendWithoutWaiting(int fd, const char* data, int len) {
  const ssize_t n = ::send(fd, data, static_cast<size_t>(len), MSG_DONTWAIT | MSG_NOSIGNAL);
  return n > 0 ? static_cast<int>(n) : -1;
}

}  // namespace vonaril
