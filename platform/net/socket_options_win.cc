/*
 * Sets the same time-outs and lingering through Winsock, whose option types are narrower, so
 * values are clamped first and errors need no mapping.
 */
#include <winsock2.h>

#include "platform/net/socket_error.h"
#include "platform/net/socket_options.h"

namespace plat::net {

namespace {

// Winsock takes the time-outs as milliseconds in a DWORD; 0 waits without
// limit.
DWORD ToMs(std::chrono::milliseconds d) {
  if (d.count() <= 0) return 0;
  // The cap, about 24.8 days, keeps a longer duration from wrapping in the cast to a short or
  // unlimited wait.
  return d.count() > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<DWORD>(d.count());
}

}  // namespace

int SetSocketTimeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  const DWORD r = ToMs(receive);
  const DWORD s = ToMs(send);
  const SOCKET sock = static_cast<SOCKET>(fd);
  if (setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&r), sizeof r) != 0 ||
      setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&s), sizeof s) != 0)
    return WSAGetLastError();
  return 0;
}

int SetLinger(int fd, bool on, int seconds) {
  linger l{};
  l.l_onoff = on ? 1 : 0;
  // l_linger is 16 bits wide here: without the clamp 70000 seconds would wrap to 4464.
  l.l_linger = static_cast<u_short>(seconds < 0 ? 0 : seconds > 0xFFFF ? 0xFFFF : seconds);
  if (setsockopt(static_cast<SOCKET>(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
                 sizeof l) != 0)
    return WSAGetLastError();
  return 0;
}

bool IsTimeout(int wsaError) { return wsaError == WSAETIMEDOUT || wsaError == WSAEWOULDBLOCK; }

}  // namespace plat::net
