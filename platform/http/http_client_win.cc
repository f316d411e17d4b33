// Transfer() on WinHTTP, synchronous on the calling thread.
//
// Differences from the libcurl build, where the system decides:
// - HTTPS peers are verified against the system's certificate store only; a
//   Request::ca_file cannot be added to it, so a peer signed only by that
//   file is refused (the transfer fails; it never goes unverified).
// - Proxies are the system's WinHTTP settings (netsh winhttp), not the
//   environment.
// - A redirect from https to http is not followed.
// - The stall watch is the receive time-out: no byte for stall_timeout_ms
//   ends the transfer. total_timeout_ms and cancelled are checked between
//   reads (and the receive time-out bounds each read).
#include <chrono>
#include <memory>

#include "platform/base/codepage.h"
#include "platform/base/wintypes.h"
#include "platform/http/http_client.h"
#include "platform/http/http_client_common.h"
#include "platform/http/url.h"
// clang-format off
#include <winhttp.h>
// clang-format on

namespace plat::http {
namespace {

struct HandleCloser {
  void operator()(void* h) const {
    if (h != nullptr) WinHttpCloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// wchar_t has 16 bits on Windows, so the UTF-16 units are copied one to one.
std::wstring Wide(std::string_view utf8) {
  const std::u16string w = Utf8ToWide(utf8);
  return std::wstring(w.begin(), w.end());
}

// WinHTTP's messages are in winhttp.dll, so its module is searched as well as the system's table.
// Inserts are ignored because no arguments are passed. The line end is trimmed, and a code without
// a text gives, for example, "WinHTTP error 12002".
std::string ErrorText(DWORD code) {
  char buf[256] = {};
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleA("winhttp.dll"), code, 0, buf, sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text.empty() ? "WinHTTP error " + std::to_string(code) : text;
}

// Zero and negative values become 0, which WinHttpSetTimeouts takes as no time-out.
int Clamp(long ms) { return ms <= 0 ? 0 : ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms); }

}  // namespace

Response SystemTransfer(const Request& request, const UrlParts& parts) {
  Response response;
  auto fail = [&](HttpError e, int detail, const std::string& message) {
    response.error = e;
    response.detail = detail;
    response.message = message;
    return response;
  };
  auto failLast = [&](HttpError e) {
    // The code is fetched before anything else, since a later system call could overwrite it. For
    // the same reason failLast has to directly follow the call that failed.
    const DWORD code = GetLastError();
    return fail(e, static_cast<int>(code), ErrorText(code));
  };

  const std::wstring agent = Wide(request.user_agent);
  // Session, connection and request are declared in this order so that they close in reverse, each
  // before the handle it was opened from.
  Handle session(WinHttpOpen(request.user_agent.empty() ? nullptr : agent.c_str(),
                             WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return failLast(HttpError::kInit);
  const long connectMs = request.connect_timeout_ms > 0 ? request.connect_timeout_ms : 60000;
  // The stall time-out wins because it is to bound each single wait. With stall_timeout_ms = 1000
  // and total_timeout_ms = 60000 a read waits at most one second; without a stall time-out the
  // total serves as the bound, and with neither there is none.
  const long receiveMs = request.stall_timeout_ms > 0   ? request.stall_timeout_ms
                         : request.total_timeout_ms > 0 ? request.total_timeout_ms
                                                        : 0;
  WinHttpSetTimeouts(session.get(), Clamp(connectMs), Clamp(connectMs), Clamp(receiveMs),
                     Clamp(receiveMs));

  std::string host = parts.host;
  // An IPv6 address loses its brackets: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  // WinHttpConnect does not touch the network yet, so a failure here is put down to the address.
  // An unreachable host shows up when the request is sent.
  Handle connection(
      WinHttpConnect(session.get(), Wide(host).c_str(), static_cast<INTERNET_PORT>(parts.port), 0));
  if (!connection) return failLast(HttpError::kBadUrl);

  const bool secure = parts.scheme == "https";
  const bool post = request.method == Method::kPost;
  Handle req(WinHttpOpenRequest(connection.get(), post ? L"POST" : L"GET", Wide(parts.path).c_str(),
                                nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                WINHTTP_FLAG_REFRESH | (secure ? WINHTTP_FLAG_SECURE : 0)));
  if (!req) return failLast(HttpError::kInit);

  // Without follow_redirects a 3xx answer comes back to the caller as it is.
  DWORD policy = request.follow_redirects ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                          : WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  if (request.follow_redirects) {
    DWORD most = 5;
    WinHttpSetOption(req.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &most, sizeof most);
  }

  std::string lines;
  // Ends each line with CR LF, so that all of them can be added in one call below.
  auto header = [&](const std::string& line) { lines += line + "\r\n"; };
  header("Accept: " + (request.accept.empty() ? std::string("*/*") : request.accept));
  if (request.bypass_cache) {
    header("Cache-Control: no-cache");
    header("Pragma: no-cache");
  }
  if (request.keep_alive) header("Connection: Keep-Alive");
  for (const auto& line : request.headers) header(line);
  std::string body;
  if (post) {
    body = request.form.empty() ? request.body : EncodeForm(request.form);
    header("Content-Type: " + request.content_type);
  }
  const std::wstring wideLines = Wide(lines);
  // The length of -1 tells WinHTTP to measure the zero-terminated string itself.
  if (!WinHttpAddRequestHeaders(req.get(), wideLines.c_str(), static_cast<DWORD>(-1L),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return failLast(HttpError::kBadRequest);

  const auto started = std::chrono::steady_clock::now();
  // From here on the failing step decides the class: kSend while the request goes out, kNoStatus
  // until the status is read, kReceive during the body.
  if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                          body.empty() ? WINHTTP_NO_REQUEST_DATA : body.data(),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0))
    return failLast(HttpError::kSend);
  if (!WinHttpReceiveResponse(req.get(), nullptr)) return failLast(HttpError::kNoStatus);

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return failLast(HttpError::kNoStatus);
  response.status = static_cast<long>(status);
  std::uint64_t expected = 0;
  {
    wchar_t text[32] = {};
    DWORD bytes = sizeof text;
    // Read as text, because the numeric query gives 32 bits and would not hold a length of 4 GiB
    // or more. Without the header expected stays 0, the value for unknown.
    if (WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                            text, &bytes, WINHTTP_NO_HEADER_INDEX))
      expected = std::wcstoull(text, nullptr, 10);
  }
  // When this is false the loop still reads the body to its end, and progress counts it, but
  // nothing is stored and body_bytes stays 0.
  const bool deliver =
      !(request.sink && request.sink_success_only && (status < 200 || status > 299));

  std::uint64_t received = 0;
  char buf[16384];
  for (;;) {
    // Reported before each read, so the first call carries 0 received bytes.
    if (request.progress) request.progress(expected, received);
    if (request.cancelled && request.cancelled())
      return fail(HttpError::kReceive, 0, "the transfer was cancelled");
    // Measured from just before the send. A read that has already begun is not interrupted, so the
    // transfer can pass the limit by as much as one receive time-out.
    if (request.total_timeout_ms > 0 && std::chrono::steady_clock::now() - started >=
                                            std::chrono::milliseconds(request.total_timeout_ms))
      return fail(HttpError::kReceive, static_cast<int>(ERROR_WINHTTP_TIMEOUT),
                  "the transfer took longer than its time-out");
    DWORD got = 0;
    if (!WinHttpReadData(req.get(), buf, sizeof buf, &got)) {
      const DWORD code = GetLastError();
      return fail(HttpError::kReceive, static_cast<int>(code),
                  code == ERROR_WINHTTP_TIMEOUT && request.stall_timeout_ms > 0
                      ? "no data for the stall time-out"
                      : ErrorText(code));
    }
    // A successful read of zero bytes marks the end of the body.
    if (got == 0) break;
    received += got;
    std::size_t take = got;
    bool capped = false;
    if (request.max_body_bytes != 0) {
      // take is held to room, so body_bytes does not pass the cap and the subtraction cannot wrap.
      // With a cap of 20000 and two full reads of 16384, the second has room for 3616 bytes and
      // sets capped.
      const std::size_t room = request.max_body_bytes - response.body_bytes;
      if (take > room) {
        take = room;
        capped = true;
      }
    }
    if (take > 0 && deliver) {
      if (request.sink) {
        if (!request.sink(std::string_view(buf, take)))
          return fail(HttpError::kWrite, 0, "the sink refused the body");
      } else {
        // Tested before the append, so a body of exactly kMaxCollectedBody bytes is accepted and
        // the piece that would pass it is left out whole.
        if (response.body.size() + take > kMaxCollectedBody)
          return fail(HttpError::kTooLarge, 0, "the body is too large");
        response.body.append(buf, take);
      }
    }
    if (deliver) response.body_bytes += take;
    // Comes after the delivery, so the part that still fits reaches the sink or the body before
    // the loop ends.
    if (capped) {
      response.truncated = true;
      break;
    }
  }
  // A capped read leaves the loop before the next report, so this call gives the final count. The
  // failure returns above do not reach it.
  if (request.progress) request.progress(expected, received);
  return response;
}

}  // namespace plat::http
