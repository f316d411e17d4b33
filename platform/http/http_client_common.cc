// The parts of the HTTP client that are the same on every system: the checks
// of a request before anything is sent, and the names of the failures. The
// transfer itself is SystemTransfer, in http_client.cc (libcurl) and its
// Windows twin (WinHTTP).
#include "platform/http/http_client_common.h"

#include <string_view>

namespace plat::http {

namespace {

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

Response Transfer(const Request& request) {
  auto fail = [](HttpError e, const char* message) {
    Response response;
    response.error = e;
    response.message = message;
    return response;
  };
  if (HasLineBreak(request.user_agent) || HasLineBreak(request.accept) ||
      HasLineBreak(request.content_type)) {
    return fail(HttpError::kBadRequest, "line break in a request header");
  }
  for (const auto& h : request.headers) {
    if (HasLineBreak(h)) return fail(HttpError::kBadRequest, "line break in a request header");
  }
  UrlParts parts;
  if (!SplitUrl(request.url, parts)) return fail(HttpError::kBadUrl, "address cannot be used");
  return SystemTransfer(request, parts);
}

const char* HttpErrorName(HttpError error) {
  switch (error) {
    case HttpError::kOk:
      return "ok";
    case HttpError::kInit:
      return "set-up failed";
    case HttpError::kBadRequest:
      return "bad request header";
    case HttpError::kBadUrl:
      return "bad address";
    case HttpError::kSend:
      return "request not delivered";
    case HttpError::kNoStatus:
      return "no status received";
    case HttpError::kReceive:
      return "body broke off";
    case HttpError::kWrite:
      return "body not stored";
    case HttpError::kTooLarge:
      return "body too large";
  }
  return "unknown";
}

}  // namespace plat::http
