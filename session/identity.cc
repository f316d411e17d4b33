/*
 * Builds a text that identifies the machine from its network adapters and volume serial, and asks
 * a web service for the gateway's address. The identity half gathers entries from the functions in
 * MachineFacts, then joins them in order. The lookup half makes one HTTP request and passes its
 * status and body to the answer parser. The halves share no state, and the caller's address is
 * written only on success.
 */
#include "session/identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/http/http_client.h"
#include "platform/http/url.h"

namespace vonaril {
namespace {

bool Qualifies(const NetAdapter& a) {
  // The length test must come first: it keeps this scan and AdapterEntry's hw[0] to hw[5] within
  // the vector.
  if (a.loopback || a.hardware_address.size() < 6) return false;
  return std::any_of(a.hardware_address.begin(), a.hardware_address.begin() + 6,
                     [](std::uint8_t b) { return b != 0; });
}

std::string AdapterEntry(const std::vector<std::uint8_t>& hw) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", hw[0], hw[1], hw[2], hw[3],
                hw[4], hw[5]);
  return text;
}

std::string VolumeEntry(std::uint32_t serial) {
  char text[13];
  // %8X pads with spaces, not zeros: serial 0x1A2B gives "HDS_", four spaces, then "1A2B". The
  // text is always 12 characters, which with the terminator fills the buffer.
  std::snprintf(text, sizeof text, "HDS_%8X", static_cast<unsigned>(serial));
  return text;
}

}  // namespace

std::vector<std::string> IdentityEntries(const MachineFacts& facts) {
  std::optional<std::uint32_t> serial;
  if (facts.volume_serial) serial = facts.volume_serial();
  // Keeps a place for the volume entry, which is appended last, so that many adapters cannot crowd
  // it out.
  const size_t adapter_room = kMaxIdentityEntries - (serial ? 1 : 0);

  std::vector<std::string> entries;
  std::optional<std::vector<NetAdapter>> adapters;
  if (facts.adapters) adapters = facts.adapters();
  if (adapters) {
    for (const NetAdapter& a : *adapters) {
      if (entries.size() == adapter_room) break;
      if (Qualifies(a)) entries.push_back(AdapterEntry(a.hardware_address));
    }
  }
  // Reached with no adapter function, no adapter list or no qualifying adapter; a volume entry
  // therefore never stands first.
  if (entries.empty()) entries.emplace_back(kNoAdapterEntry);
  if (serial) entries.push_back(VolumeEntry(*serial));
  return entries;
}

std::string BuildIdentityList(const MachineFacts& facts) {
  std::string text;
  for (const std::string& e : IdentityEntries(facts)) {
    text += e;
    text += ';';
  }
  return text;
}

std::string BuildIdentityList() { return BuildIdentityList(SystemMachineFacts()); }

int ParseGatewayAnswer(long status, std::string_view answer, std::string& address) {
  // A body may hold a NUL; nothing behind it is searched. Without one, find gives npos and the
  // whole body stays.
  answer = answer.substr(0, answer.find('\0'));
  if (status == 404) return kLookupNotFound;
  static constexpr std::string_view kKey = "GW_IP=";
  size_t at = answer.find(kKey);
  if (at == std::string_view::npos) return kLookupNoKey;
  std::string_view value = answer.substr(at + kKey.size());
  // The value runs to the line's end or the body's: "GW_IP=abc\r\nx" gives "abc".
  value = value.substr(0, value.find('\n'));
  if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
  if (value.empty()) return kLookupEmptyValue;
  address.assign(value);
  return kLookupOk;
}

int LookupGatewayAddress(const std::string& serviceHost, std::string& address,
                         const LookupOptions& options) {
  namespace http = plat::http;
  // The service host is configured either bare or with "http://"; the bare
  // form is completed by the split's retry.
  http::UrlParts parts;
  const std::string target =
      serviceHost + ":" + std::to_string(options.port) + "/pcphone/gwIPInfo.jsp";
  if (!http::SplitUrlOrHttp(target, parts)) return kLookupBadAddress;
  parts.scheme = "http";

  http::Request rq;
  rq.url = http::JoinUrl(parts);
  rq.user_agent = "DIZAVORURID";
  rq.accept = "*/*";
  rq.bypass_cache = true;
  rq.keep_alive = true;
  rq.max_body_bytes = kLookupMaxAnswer;
  rq.connect_timeout_ms = options.connect_timeout_ms;
  rq.total_timeout_ms = options.total_timeout_ms;
  http::Response rs = http::Transfer(rq);

  switch (rs.error) {
    case http::HttpError::kOk:
      break;
    case http::HttpError::kInit:
    case http::HttpError::kBadRequest:
      return kLookupInitFailed;
    case http::HttpError::kBadUrl:
      return kLookupBadAddress;
    case http::HttpError::kSend:
      return kLookupSendFailed;
    case http::HttpError::kReceive:
      // A status came back; what arrived of the body is read as it is.
      break;
    default:
      return kLookupNoStatus;
  }
  // Also covers a failed receive that left no status, so the parser never sees status 0.
  if (rs.status == 0) return kLookupNoStatus;
  return ParseGatewayAnswer(rs.status, rs.body, address);
}

}  // namespace vonaril
