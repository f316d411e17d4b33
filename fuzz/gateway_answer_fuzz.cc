// The web host's answer to the gateway-address lookup, from a hostile host:
// any status and any body. An address is given only for an answer that holds
// "GW_IP=" with a value; it is the text after the first key up to the line
// end (one CR before it dropped), never empty, never holding a line feed or
// NUL, and nothing is set otherwise.
//
// Input: bytes 0 and 1 give the status; the rest is the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/identity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const long status = (data[0] << 8 | data[1]) % 1000;
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string address = "untouched";
  const int rc = vonaril::ParseGatewayAnswer(status, body, address);
  if (rc != vonaril::kLookupOk) {
    if (address != "untouched") std::abort();
    if (rc != vonaril::kLookupNotFound && rc != vonaril::kLookupNoKey &&
        rc != vonaril::kLookupEmptyValue)
      std::abort();
    return 0;
  }
  if (status == 404 || address.empty()) std::abort();
  if (address.find_first_of(std::string("\n\0", 2)) != std::string::npos) std::abort();
  const std::string visible = body.substr(0, body.find('\0'));
  const std::size_t key = visible.find("GW_IP=");
  if (key == std::string::npos || visible.compare(key + 6, address.size(), address) != 0)
    std::abort();
  return 0;
}
