// The machine facts of the identity list and the local address, from the
// system's adapter list and the volume C:\ (identity.h).
// Winsock before windows.h, the adapter list after it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>

#include "platform/net/socket.h"
#include "session/identity.h"

namespace vonaril {
namespace {

std::optional<std::vector<NetAdapter>> SystemAdapters() {
  // The list is asked for again with the size the system names while it grows
  // between the calls, so that no adapter count makes the query fail.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  DWORD rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf.assign(size, 0);
    rc = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buf.data()), &size);
  }
  if (rc == ERROR_NO_DATA) return std::vector<NetAdapter>{};
  if (rc != ERROR_SUCCESS) return std::nullopt;
  std::vector<NetAdapter> adapters;
  for (auto* it = reinterpret_cast<const IP_ADAPTER_INFO*>(buf.data()); it != nullptr;
       it = it->Next) {
    NetAdapter a;
    a.name = it->AdapterName;
    a.loopback = it->Type == MIB_IF_TYPE_LOOPBACK;
    const size_t len = std::min<size_t>(it->AddressLength, sizeof it->Address);
    a.hardware_address.assign(it->Address, it->Address + len);
    adapters.push_back(std::move(a));
  }
  return adapters;
}

std::optional<std::uint32_t> SystemVolumeSerial() {
  DWORD serial = 0;
  if (!::GetVolumeInformationA("C:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
    return std::nullopt;
  return static_cast<std::uint32_t>(serial);
}

}  // namespace

MachineFacts SystemMachineFacts() { return {&SystemAdapters, &SystemVolumeSerial}; }

std::string LocalIpAddress() {
  // The DNS host name is gethostname's answer, without Winsock started.
  char name[256] = {};
  DWORD len = sizeof name;
  if (!::GetComputerNameExA(ComputerNameDnsHostname, name, &len) || name[0] == '\0') return {};
  std::string dotted;
  if (plat::net::ResolveIPv4(name, dotted) != 0) return {};
  return dotted;
}

}  // namespace vonaril
