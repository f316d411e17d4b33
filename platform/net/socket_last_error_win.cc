// WsaFromGai and LastSocketError on Winsock, whose calls report Winsock
// numbers themselves.
#include <winsock2.h>

#include "platform/net/socket_error.h"

namespace plat::net {

// getaddrinfo reports Winsock numbers here (EAI_NONAME is WSAHOST_NOT_FOUND).
int WsaFromGai(int gaiResult) {
  if (gaiResult == 0) return 0;
  if (gaiResult == WSA_NOT_ENOUGH_MEMORY) return WSAENOBUFS;
  return gaiResult >= 10000 ? gaiResult : WSAHOST_NOT_FOUND;
}

int LastSocketError() { return WSAGetLastError(); }

}  // namespace plat::net
