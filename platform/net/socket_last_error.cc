// WsaFromGai and LastSocketError on POSIX systems: getaddrinfo results and
// errno as Winsock numbers.
#include <netdb.h>

#include <cerrno>

#include "platform/net/socket_error.h"

namespace plat::net {

int WsaFromGai(int gaiResult) {
  switch (gaiResult) {
    case 0:
      return 0;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
    case EAI_FAIL:
      return WSANO_RECOVERY;
    case EAI_NODATA:
      return WSANO_DATA;
    case EAI_MEMORY:
      return WSAENOBUFS;
    case EAI_FAMILY:
      return WSAEAFNOSUPPORT;
    case EAI_SYSTEM:
      return WsaFromErrno(errno);
    default:
      return WSAHOST_NOT_FOUND;
  }
}

int LastSocketError() { return WsaFromErrno(errno); }

}  // namespace plat::net
