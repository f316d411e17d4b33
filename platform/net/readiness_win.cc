// ReadinessEvent on Winsock: a datagram socket connected to itself on the
// loopback, so that one WSAPoll waits for it beside a stream socket. Signal
// sends a byte to it, Clear takes every byte back.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/base/fault_env.h"
#include "platform/net/readiness.h"
#include "platform/net/winsock_start.h"

namespace plat::net {

namespace {

// A descriptor of -1 becomes INVALID_SOCKET through the sign extension of the cast.
SOCKET S(int fd) { return static_cast<SOCKET>(fd); }

// Binds to port 0 so that the system picks a free one, reads the chosen port back into sa with
// getsockname, and connects to that same address. Once connected, the socket takes datagrams only
// from its own address, so other programs on the machine cannot signal it by sending to the port.
int SelfConnectedDatagramSocket() {
  if (StartWinsock() != 0) return -1;
  const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof sa;
  // Clear reads until recv fails, so on a blocking socket it would hang once the queue is empty.
  u_long nonBlocking = 1;
  if (bind(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
      connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
      ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
    closesocket(s);
    return -1;
  }
  return static_cast<int>(s);
}

}  // namespace

ReadinessEvent::ReadinessEvent() : fd_(SelfConnectedDatagramSocket()) {}

ReadinessEvent::~ReadinessEvent() {
  if (fd_ >= 0) closesocket(S(fd_));
}

void ReadinessEvent::Signal() const {
  if (fd_ < 0) return;
  // A full queue fails with WSAEWOULDBLOCK: it is signalled anyway.
  const char one = 1;
  send(S(fd_), &one, 1, 0);
}

void ReadinessEvent::Clear() const {
  if (fd_ < 0) return;
  char buf[64];
  // Each recv takes one datagram, that is one Signal: after three signals three calls return 1 and
  // the fourth fails and ends the loop.
  while (recv(S(fd_), buf, sizeof buf, 0) > 0) {
  }
}

bool ReadinessEvent::IsSignalled() const {
  if (fd_ < 0) return false;
  WSAPOLLFD p{S(fd_), POLLRDNORM, 0};
  return WSAPoll(&p, 1, 0) == 1;
}

WaitResult WaitReadable(int fd, std::chrono::milliseconds timeout,
                        const ReadinessEvent* interrupt) {
  // Without an event the second entry is only a filler, since WSAPoll is then given a count of 1.
  pollfd p[2] = {{S(fd), POLLRDNORM, 0},
                 {interrupt ? S(interrupt->fd()) : INVALID_SOCKET, POLLRDNORM, 0}};
  const bool limited = timeout.count() >= 0;
  const auto deadline =
      std::chrono::steady_clock::now() + (limited ? timeout : std::chrono::milliseconds(0));
  for (;;) {
    int wait = -1;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Once the deadline has passed, left is negative, and WSAPoll would take that as a wait
      // without limit.
      wait = left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    const int n = env::Poll(p, interrupt ? 2 : 1, wait);
    if (n < 0) {
      if (WSAGetLastError() == WSAEINTR) continue;
      return WaitResult::kError;
    }
    if (n == 0) return WaitResult::kTimeout;
    if (interrupt && (p[1].revents & POLLRDNORM)) return WaitResult::kInterrupted;
    // revents can also hold POLLHUP or POLLERR, which are reported without being asked for; the
    // caller's next recv then tells which it was.
    if (p[0].revents) return WaitResult::kReady;
  }
}

}  // namespace plat::net
