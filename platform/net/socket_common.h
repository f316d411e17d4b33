// What socket_common.cc (every system) gives socket.cc and its Windows twin.
// Internal to plat_net.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <string>

namespace plat::net {

// The IPv4 address of host (dotted text, or a name through the resolver): 0,
// or a Winsock number (WSAHOST_NOT_FOUND when the name has no IPv4 address).
int LookupV4(const std::string& host, in_addr& out);

}  // namespace plat::net
