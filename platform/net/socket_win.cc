// TcpSocket and TcpListener on Winsock 2. Descriptors are the SOCKET values
// (which fit an int); errors are WSAGetLastError() as it stands. The parts
// that are the same on every system are in socket_common.cc.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <mutex>

#include "platform/base/fault_env.h"
#include "platform/net/readiness.h"
#include "platform/net/socket.h"
#include "platform/net/socket_common.h"
#include "platform/net/socket_error.h"
#include "platform/net/winsock_start.h"

namespace plat::net {

// call_once makes concurrent first callers wait for the one WSAStartup, and everyone gets its
// stored result. A failure is stored too and is not tried again.
int StartWinsock() {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    result = WSAStartup(MAKEWORD(2, 2), &data);
  });
  return result;
}

namespace {

SOCKET S(int fd) { return static_cast<SOCKET>(fd); }

// A socket that child processes do not inherit.
int NewSocket(int type, int protocol) {
  const SOCKET s = WSASocketW(AF_INET, type, protocol, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  // On -1 the thread's last error is still that of WSASocketW, so callers read it before making
  // another Winsock call.
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

// Reads the error before closesocket, which may overwrite the thread's last error, so the caller
// gets the number of the call that failed.
int CloseKeepError(int fd) {
  const int e = WSAGetLastError();
  closesocket(S(fd));
  return e;
}

bool SetBlocking(int fd, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ioctlsocket(S(fd), FIONBIO, &nonBlocking) == 0;
}

}  // namespace

// Connects in non-blocking mode so that select can bound the wait, then returns the socket to
// blocking mode. fd_ is set only at the very end, so each failure return leaves the object closed,
// with the new socket already released.
int TcpSocket::Connect(const std::string& host, int port, std::chrono::milliseconds timeout) {
  Close();
  if (port <= 0 || port > 65535) return WSAEINVAL;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<u_short>(port));
  if (int rc = LookupV4(host, sa.sin_addr); rc != 0) return rc;

  const int fd = NewSocket(SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) return WSAGetLastError();
  if (!SetBlocking(fd, false)) return CloseKeepError(fd);
  int rc = env::Connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  // WSAEWOULDBLOCK means the connect is under way and select has to wait for it; an rc of 0 skips
  // the wait.
  if (rc != 0 && WSAGetLastError() != WSAEWOULDBLOCK) return CloseKeepError(fd);
  if (rc != 0) {
    // select rather than WSAPoll: only select reports a refused connection
    // on every Windows version (in the exception set).
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(S(fd), &writable);
    FD_SET(S(fd), &failed);
    timeval tv{};
    timeval* limit = nullptr;
    // A negative timeout leaves limit null, which makes select wait without end; zero only polls.
    // 2500 ms becomes 2 s and 500000 us.
    if (timeout.count() >= 0) {
      tv.tv_sec = static_cast<long>(timeout.count() / 1000);
      tv.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
      limit = &tv;
    }
    // Winsock ignores the first argument, which is a descriptor bound on POSIX.
    const int n = select(0, nullptr, &writable, &failed, limit);
    if (n <= 0) {
      // A select that times out sets no last error, so that case needs its own number. The error
      // is taken before closesocket can change it.
      const int e = n == 0 ? WSAETIMEDOUT : WSAGetLastError();
      closesocket(S(fd));
      return e;
    }
    int soErr = 0;
    int len = sizeof soErr;
    if (getsockopt(S(fd), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len) != 0)
      soErr = WSAGetLastError();
    // A socket in the exception set has failed even if SO_ERROR reads 0; without this line it
    // would be taken for connected.
    if (soErr == 0 && FD_ISSET(S(fd), &failed)) soErr = WSAECONNREFUSED;
    if (soErr != 0) {
      closesocket(S(fd));
      return soErr;
    }
  }
  // Back to blocking: the workers block in recv and send.
  if (!SetBlocking(fd, true)) return CloseKeepError(fd);
  BOOL one = TRUE;
  // Turns off Nagle's delay of small writes. A failure here does not fail the connect.
  setsockopt(S(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  fd_ = fd;
  return 0;
}

// Returns the number of bytes taken, which may be less than len, or -1 with the Winsock number in
// *err. A null err drops the number, and on success *err is left untouched.
int TcpSocket::Send(const char* data, int len, int* err) {
  if (fd_ < 0) {
    if (err) *err = WSAENOTSOCK;
    return -1;
  }
  const ssize_t n = env::Send(fd_, data, static_cast<size_t>(len), 0);
  if (n >= 0) return static_cast<int>(n);
  if (err) *err = WSAGetLastError();
  return -1;
}

// A result of 0 means the end of the stream for a positive len, and *err is then left as it was.
int TcpSocket::Recv(char* data, int len, int* err) {
  if (fd_ < 0) {
    if (err) *err = WSAENOTSOCK;
    return -1;
  }
  const ssize_t n = env::Recv(fd_, data, static_cast<size_t>(len), 0);
  if (n >= 0) return static_cast<int>(n);
  const int e = WSAGetLastError();
  // A connection shut down here reads as its end, as on the other platforms.
  if (e == WSAESHUTDOWN) return 0;
  if (err) *err = e;
  return -1;
}

// Keeps fd_ open, so that a thread blocked in Recv can wake without the descriptor number passing
// to another socket meanwhile. Close releases it.
void TcpSocket::Shutdown() {
  if (fd_ >= 0) shutdown(S(fd_), SD_BOTH);
}

void TcpSocket::Close() {
  if (fd_ >= 0) {
    closesocket(S(fd_));
    // Marks the object closed, so a second Close does nothing.
    fd_ = -1;
  }
}

int TcpListener::Listen(const std::string& address, int port, int backlog) {
  Close();
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<u_short>(port));
  if (int rc = LookupV4(address, sa.sin_addr); rc != 0) return rc;
  const int fd = NewSocket(SOCK_STREAM, IPPROTO_TCP);
  if (fd < 0) return WSAGetLastError();
  // No other socket may take the port over (SO_REUSEADDR would let it).
  BOOL one = TRUE;
  setsockopt(S(fd), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
             sizeof one);
  if (bind(S(fd), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      listen(S(fd), backlog) != 0)
    return CloseKeepError(fd);
  int len = sizeof sa;
  // With port 0 the system has chosen the port in bind; this reads the real one back for port_.
  getsockname(S(fd), reinterpret_cast<sockaddr*>(&sa), &len);
  port_ = ntohs(sa.sin_port);
  fd_ = fd;
  return 0;
}

// Waits for a pending connection first, since accept alone has neither a time limit nor a way to
// be interrupted. out is replaced only on success.
int TcpListener::Accept(TcpSocket& out, std::chrono::milliseconds timeout,
                        const ReadinessEvent* interrupt) {
  if (fd_ < 0) return WSAENOTSOCK;
  switch (WaitReadable(fd_, timeout, interrupt)) {
    case WaitResult::kTimeout:
      return WSAETIMEDOUT;
    case WaitResult::kInterrupted:
      return WSAEINTR;
    case WaitResult::kError:
      return WSAGetLastError();
    case WaitResult::kReady:
      break;
  }
  const SOCKET s = accept(S(fd_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return WSAGetLastError();
  // accept takes no flags, so inheritance by child processes is switched off afterwards, to match
  // NewSocket.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  out = TcpSocket(static_cast<int>(s));
  return 0;
}

void TcpListener::Close() {
  if (fd_ >= 0) {
    closesocket(S(fd_));
    fd_ = -1;
  }
  port_ = 0;
}

}  // namespace plat::net
