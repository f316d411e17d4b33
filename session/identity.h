// What the session tells the gateway about the machine it runs on, and where
// the gateway is.
//
// Identity list: one entry per network interface that has a hardware address
// ("%02X-%02X-%02X-%02X-%02X-%02X" of its first six bytes), in the order the
// system lists the interfaces, leaving out loopback interfaces and all-zero
// addresses; then the volume entry "HDS_" + the 32-bit id of the root file
// system in upper-case hexadecimal, right-aligned in 8 characters with spaces.
// When the interfaces cannot be read, or none qualifies, the single entry
// "00-00-00-00-00-00" stands for them; when the volume id cannot be read, the
// volume entry is left out. At most kMaxIdentityEntries entries in all: the
// volume entry keeps its place and surplus interfaces are dropped. The text
// form puts ";" after every entry.
//
// The machine facts come from system_identity.cc on Linux: the getifaddrs
// AF_PACKET entries, and as volume id statvfs("/").f_fsid, low 32 bits (glibc
// fills it from the first word of statfs's f_fsid, so both calls agree; it is
// stable for a file system across boots, like a volume serial number). On
// Windows (system_identity_win.cc): GetAdaptersInfo, asked again with a larger
// buffer while the list outgrows it, and the serial number of the volume C:\.
//
// The system facts come through MachineFacts so that tests can give fixed
// adapters, serials and failures. Every function here may be called from any
// thread; nothing is cached, the list is built anew at each call.
//
// LookupGatewayAddress asks the operator's web host which gateway to use:
// GET http://<service host>:<port>/pcphone/gwIPInfo.jsp (agent "DIZAVORURID",
// Accept "*/*", no cache, keep-alive) and reads at most 1024 bytes of the
// answer. It blocks the calling thread for at most the two time-outs of
// LookupOptions. Proxies come from the environment as libcurl reads it
// (http_proxy, all_proxy, no_proxy). The result is 0 with the address, or one
// of the negative codes below; callers then use their fallback address.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vonaril {

struct NetAdapter {
  std::string name;
  bool loopback = false;
  std::vector<std::uint8_t> hardware_address;
};

struct MachineFacts {
  // The interfaces in system order; nullopt when they cannot be read.
  std::function<std::optional<std::vector<NetAdapter>>()> adapters;
  // The root file system's id; nullopt when it cannot be read.
  std::function<std::optional<std::uint32_t>()> volume_serial;
};

// The facts of this machine (see above).
MachineFacts SystemMachineFacts();

inline constexpr int kMaxIdentityEntries = 20;
inline constexpr const char* kNoAdapterEntry = "00-00-00-00-00-00";

std::vector<std::string> IdentityEntries(const MachineFacts& facts);
// "entry;entry;...;"
std::string BuildIdentityList(const MachineFacts& facts);
std::string BuildIdentityList();

// The first IPv4 address of this machine's host name in dotted form, or empty
// when the name cannot be read or resolved (on Windows the DNS host name of
// GetComputerNameExA, which gethostname gives too).
std::string LocalIpAddress();

enum LookupResult : int {
  kLookupOk = 0,
  kLookupNoKey = -1,         // the answer holds no "GW_IP="
  kLookupEmptyValue = -2,    // "GW_IP=" is followed by nothing
  kLookupInitFailed = -101,  // the HTTP session could not be set up
  kLookupBadAddress = -102,  // the lookup address cannot be split
  kLookupSendFailed = -103,  // no connection, or the request could not be sent
  kLookupNoStatus = -104,    // no status came back
  kLookupNotFound = -201,    // status 404, whatever the text
};

inline constexpr int kLookupPort = 43212;
inline constexpr std::size_t kLookupMaxAnswer = 1024;

struct LookupOptions {
  int port = kLookupPort;
  long connect_timeout_ms = 15000;
  long total_timeout_ms = 30000;
};

int LookupGatewayAddress(const std::string& serviceHost, std::string& address,
                         const LookupOptions& options = {});

// Reads a lookup answer: the value after the first "GW_IP=" up to the next
// line feed (a carriage return before it is dropped) or the end; the answer
// ends at its first NUL byte. Sets address only on kLookupOk.
int ParseGatewayAnswer(long status, std::string_view answer, std::string& address);

}  // namespace vonaril
