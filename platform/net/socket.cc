// TcpSocket and TcpListener on POSIX sockets; the parts that are the same on
// every system are in socket_common.cc.
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/fault_env.h"
#include "platform/net/readiness.h"
#include "platform/net/socket_common.h"
#include "platform/net/socket_error.h"

namespace plat::net {

// The descriptor starts out non-blocking so that poll can limit the handshake. It goes into fd_
// only after the last step that can fail; until then each failing path closes it here, and the
// object stays closed.
int TcpSocket::Connect(const std::string& host, int port, std::chrono::milliseconds timeout) {
  Close();
  if (port <= 0 || port > 65535) return WSAEINVAL;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (int rc = LookupV4(host, sa.sin_addr); rc != 0) return rc;

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return WsaFromErrno(errno);
  int rc = env::Connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  // EINPROGRESS is the usual answer of a non-blocking connect and means that the handshake is
  // still running. A result of 0 means it is already done, and the poll is skipped.
  if (rc != 0 && errno != EINPROGRESS) {
    // The number is taken before close, which may change errno.
    int e = WsaFromErrno(errno);
    close(fd);
    return e;
  }
  if (rc != 0) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
      n = env::Poll(&p, 1, static_cast<int>(timeout.count() < 0 ? -1 : timeout.count()));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      int e = n == 0 ? WSAETIMEDOUT : WsaFromErrno(errno);
      close(fd);
      return e;
    }
    // Writable only means that the handshake has ended, not that it succeeded; a refused
    // connection shows up in SO_ERROR.
    int soErr = 0;
    socklen_t len = sizeof soErr;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) soErr = errno;
    if (soErr != 0) {
      close(fd);
      return WsaFromErrno(soErr);
    }
  }
  // Back to blocking: the workers block in recv and send.
  int flags = fcntl(fd, F_GETFL);
  // Only O_NONBLOCK is taken out; the other status flags are kept.
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int e = WsaFromErrno(errno);
    close(fd);
    return e;
  }
  int one = 1;
  // Small writes go out at once instead of being held back to be joined with later ones. The
  // result is not checked, as the connection works without the option.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = fd;
  return 0;
}

int TcpSocket::Send(const char* data, int len, int* err) {
  if (fd_ < 0) {
    if (err) *err = WSAENOTSOCK;
    return -1;
  }
  for (;;) {
    ssize_t n = env::Send(fd_, data, static_cast<size_t>(len), MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    // EINTR means that no byte was taken before the signal came, so repeating the call sends
    // nothing twice.
    if (errno == EINTR) continue;
    if (err) *err = WsaFromErrno(errno);
    return -1;
  }
}

int TcpSocket::Recv(char* data, int len, int* err) {
  if (fd_ < 0) {
    if (err) *err = WSAENOTSOCK;
    return -1;
  }
  for (;;) {
    ssize_t n = env::Recv(fd_, data, static_cast<size_t>(len), 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (err) *err = WsaFromErrno(errno);
    return -1;
  }
}

void TcpSocket::Shutdown() {
  // fd_ is kept, so the descriptor number stays in use until Close and cannot be given to another
  // file meanwhile.
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

void TcpSocket::Close() {
  if (fd_ >= 0) {
    close(fd_);
    // Makes a second Close do nothing, such as the one from the destructor.
    fd_ = -1;
  }
}

int TcpListener::Listen(const std::string& address, int port, int backlog) {
  Close();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<std::uint16_t>(port));
  if (int rc = LookupV4(address, sa.sin_addr); rc != 0) return rc;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return WsaFromErrno(errno);
  int one = 1;
  // Lets bind succeed while old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(fd, backlog) != 0) {
    int e = WsaFromErrno(errno);
    close(fd);
    return e;
  }
  socklen_t len = sizeof sa;
  // For port 0 this brings back the port that the system chose, which port() then returns.
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  fd_ = fd;
  return 0;
}

int TcpListener::Accept(TcpSocket& out, std::chrono::milliseconds timeout,
                        const ReadinessEvent* interrupt) {
  if (fd_ < 0) return WSAENOTSOCK;
  switch (WaitReadable(fd_, timeout, interrupt)) {
    case WaitResult::kTimeout:
      return WSAETIMEDOUT;
    case WaitResult::kInterrupted:
      return WSAEINTR;
    case WaitResult::kError:
      return WsaFromErrno(errno);
    case WaitResult::kReady:
      break;
  }
  int fd;
  do {
    // accept4 sets close-on-exec in the same step, so a program started by another thread just
    // then does not inherit the descriptor.
    fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return WsaFromErrno(errno);
  // The move closes any connection that out held and leaves the temporary with -1, so its
  // destructor does not close the new one.
  out = TcpSocket(fd);
  return 0;
}

void TcpListener::Close() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  port_ = 0;
}

}  // namespace plat::net
