/*
 * Sets time-outs and lingering on a POSIX stream socket through setsockopt and turns a failing
 * errno into a Winsock number.
 */
#include "platform/net/socket_options.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

#include "platform/net/socket_error.h"

namespace plat::net {

namespace {

timeval ToTimeval(std::chrono::milliseconds d) {
  timeval tv{};
  // A zero timeval means no limit to the kernel, so zero and negative durations leave tv as it is;
  // 1500 ms becomes 1 s and 500000 us.
  if (d.count() > 0) {
    tv.tv_sec = static_cast<time_t>(d.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
  }
  return tv;
}

}  // namespace

int SetSocketTimeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  const timeval r = ToTimeval(receive);
  const timeval s = ToTimeval(send);
  // When only the second call fails, the receive time-out is already in force.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s) != 0)
    return WsaFromErrno(errno);
  return 0;
}

int SetLinger(int fd, bool on, int seconds) {
  linger l{};
  l.l_onoff = on ? 1 : 0;
  l.l_linger = seconds < 0 ? 0 : seconds;
  if (setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return WsaFromErrno(errno);
  return 0;
}

bool IsTimeout(int wsaError) { return wsaError == WSAETIMEDOUT || wsaError == WSAEWOULDBLOCK; }

}  // namespace plat::net
