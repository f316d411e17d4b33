// The machine facts of the identity list and the local address, from Linux's
// interface list and root file system (identity.h).
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "session/identity.h"

namespace vonaril {
namespace {

// nullopt means the query itself failed; an empty vector means it worked but found no link-layer
// entry.
std::optional<std::vector<NetAdapter>> SystemAdapters() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::vector<NetAdapter> adapters;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // getifaddrs gives one entry per address, so an interface can appear several times; the
    // AF_PACKET entry is the one with the hardware address. ifa_addr may be null.
    if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
    NetAdapter a;
    a.name = it->ifa_name != nullptr ? it->ifa_name : "";
    a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
    // sll_addr holds 8 bytes, so a stated length of 20 is cut to 8 instead of reading past the
    // array.
    size_t len = std::min<size_t>(ll->sll_halen, sizeof ll->sll_addr);
    a.hardware_address.assign(ll->sll_addr, ll->sll_addr + len);
    adapters.push_back(std::move(a));
  }
  freeifaddrs(list);
  return adapters;
}

std::optional<std::uint32_t> SystemVolumeSerial() {
  struct statvfs st {};
  if (statvfs("/", &st) != 0) return std::nullopt;
  // Keeps the low 32 bits: 0x1122334455667788 gives 0x55667788.
  return static_cast<std::uint32_t>(st.f_fsid & 0xFFFFFFFFu);
}

}  // namespace

MachineFacts SystemMachineFacts() { return {&SystemAdapters, &SystemVolumeSerial}; }

// Resolves the machine's own host name and takes the first IPv4 result, which can be a loopback
// address if the name is mapped to one. Each failure gives an empty string.
std::string LocalIpAddress() {
  char name[256] = {};
  // One byte is held back so that a truncated name still ends in the zero set above.
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || res == nullptr) return {};
  std::string text;
  char dotted[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  if (inet_ntop(AF_INET, &in->sin_addr, dotted, sizeof dotted) != nullptr) text = dotted;
  freeaddrinfo(res);
  return text;
}

}  // namespace vonaril
