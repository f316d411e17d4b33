// One HTTP or HTTPS transfer, made synchronously on the calling thread.
//
// Transfer() may be called from any number of threads at once: each call owns
// its own libcurl handle from start to end, and the library's global set-up
// runs once, on first use, under a once-flag.
//
// Fixed behaviour, not options:
// - HTTPS peers are always verified (certificate chain and host name against
//   the system's CA store, or against Request::ca_file when it is set).
// - Only http and https are spoken, also after a redirect.
// - Proxies come from the environment, as libcurl reads it: http_proxy for
//   http, https_proxy / HTTPS_PROXY for https, all_proxy, and no_proxy /
//   NO_PROXY for the hosts that bypass them. Nothing here overrides them.
// - No signals are used for time-outs, so worker threads may call it.
//
// The body either collects in Response::body (at most kMaxCollectedBody bytes,
// beyond that the transfer fails with kTooLarge) or streams into
// Request::sink. max_body_bytes ends the transfer quietly after that many
// bytes: the result is a success with truncated set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::http {

enum class Method { kGet, kPost };

// Failure classes, in the order a transfer meets them.
enum class HttpError {
  kOk = 0,
  kInit,        // the transfer could not be set up
  kBadRequest,  // a header or the agent holds a line break
  kBadUrl,      // the address cannot be used
  kSend,        // no connection, TLS failure, or the request could not be sent
  kNoStatus,    // the request went out, but no status line came back
  kReceive,     // a status came back, the body broke off (status and body kept)
  kWrite,       // the sink refused bytes
  kTooLarge,    // the collected body passed kMaxCollectedBody
};

inline constexpr std::size_t kMaxCollectedBody = 64u << 20;

struct Request {
  Method method = Method::kGet;
  std::string url;
  std::string user_agent;            // empty: no User-Agent line
  std::string accept;                // empty: libcurl's "*/*"
  bool bypass_cache = false;         // Cache-Control and Pragma: no-cache
  bool keep_alive = false;           // Connection: Keep-Alive
  std::vector<std::string> headers;  // further "Name: value" lines
  // POST: form fields are encoded into the body; when there are none, body is
  // sent as it is (already encoded by the caller).
  std::vector<std::pair<std::string, std::string>> form;
  std::string body;
  std::string content_type = "application/x-www-form-urlencoded";
  // The sink receives only the body of a 2xx answer; the body of any other
  // status is read and dropped (Response::status tells which it was).
  bool sink_success_only = false;
  long connect_timeout_ms = 30000;  // 0: libcurl's default
  long total_timeout_ms = 60000;    // 0: none
  std::size_t max_body_bytes = 0;   // 0: no cap
  bool follow_redirects = false;    // at most 5, http and https only
  std::string ca_file;              // empty: the system's CA store
  // When set, receives the body piece by piece; returning false ends the
  // transfer with kWrite.
  std::function<bool(std::string_view)> sink;
  // Bytes the peer announced for the body (0 while unknown) and bytes
  // received so far.
  std::function<void(std::uint64_t expected, std::uint64_t received)> progress;
  // Ends the transfer when no byte arrived for this long (0: never; checked
  // about once a second and as bytes arrive). Unlike total_timeout_ms it lets
  // a long but steady transfer finish.
  long stall_timeout_ms = 0;
  // When set and true, ends the transfer (checked as often as the stall
  // watch): the owner of the thread wants it back.
  std::function<bool()> cancelled;
};

struct Response {
  HttpError error = HttpError::kOk;
  long status = 0;             // 0 when none was received
  std::string body;            // empty when a sink took the bytes
  std::size_t body_bytes = 0;  // bytes delivered to body or sink
  bool truncated = false;      // max_body_bytes cut the body short
  int detail = 0;              // libcurl's result code, for logs and error details
  std::string message;         // libcurl's description of the failure

  bool ok() const { return error == HttpError::kOk; }
};

Response Transfer(const Request& request);

const char* HttpErrorName(HttpError error);

}  // namespace plat::http
