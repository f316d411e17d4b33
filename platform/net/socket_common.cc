// The parts of TcpSocket and the resolver that are the same on every system:
// name lookup, the whole-buffer loops over Send and Recv, and the move. The
// system's calls are in socket.cc and its Windows twin.
#include "platform/net/socket_common.h"

#ifdef _WIN32
#include <ws2tcpip.h>

#include "platform/net/winsock_start.h"
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

#include "platform/base/fault_env.h"
#include "platform/net/socket.h"
#include "platform/net/socket_error.h"

namespace plat::net {

int LookupV4(const std::string& host, in_addr& out) {
#ifdef _WIN32
  if (int rc = StartWinsock(); rc != 0) return rc;
#endif
  // A dotted address is done here and never reaches the resolver.
  if (inet_pton(AF_INET, host.c_str(), &out) == 1) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type the resolver may list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  int rc = env::GetAddrInfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) return WsaFromGai(rc);
  // Stays the result when the lookup succeeds but lists no IPv4 address.
  int result = WSAHOST_NOT_FOUND;
  for (addrinfo* a = res; a; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr) {
      // The address is copied, since freeaddrinfo releases the whole list.
      out = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
      result = 0;
      break;
    }
  }
  freeaddrinfo(res);
  return result;
}

int ResolveIPv4(const std::string& host, std::string& dotted) {
  in_addr a{};
  if (int rc = LookupV4(host, a); rc != 0) return rc;
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  dotted = buf;
  return 0;
}

TcpSocket& TcpSocket::operator=(TcpSocket&& o) noexcept {
  // Moving a socket onto itself would otherwise close its own descriptor.
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

int TcpSocket::SendAll(const char* data, int len) {
  int done = 0;
  while (done < len) {
    int err = 0;
    // Send may take only a part: of 10 bytes with 4 taken, the next call starts at data + 4 with 6
    // left. A len of 0 returns 0 without calling Send.
    int n = Send(data + done, len - done, &err);
    if (n < 0) return err;
    if (n == 0) return WSAECONNRESET;
    done += n;
  }
  return 0;
}

int TcpSocket::RecvExact(char* data, int len, bool* closed) {
  if (closed) *closed = false;
  int done = 0;
  while (done < len) {
    int err = 0;
    int n = Recv(data + done, len - done, &err);
    if (n < 0) return err;
    if (n == 0) {
      // The end of the stream also returns 0, even when some of the bytes have come, so only
      // *closed tells it from a full read.
      if (closed) *closed = true;
      return 0;
    }
    done += n;
  }
  return 0;
}

}  // namespace plat::net
