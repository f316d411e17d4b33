// What http_client_common.cc (every system) gives http_client.cc and its
// Windows twin. Internal to plat_http.
#pragma once

#include "platform/http/http_client.h"
#include "platform/http/url.h"

namespace plat::http {

// The transfer itself, on the system's HTTP stack, of a request whose header
// lines hold no line break and whose address is an http or https one (parts).
Response SystemTransfer(const Request& request, const UrlParts& parts);

}  // namespace plat::http
