// SplitUrl of url.h on libcurl's address parser.
#include <curl/curl.h>

#include <charconv>
#include <memory>

#include "platform/http/url.h"

namespace plat::http {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// libcurl allocates the text and it must go back through curl_free. On failure out is untouched,
// as for an address that has no query.
bool GetPart(CURLU* u, CURLUPart what, unsigned flags, std::string& out) {
  char* text = nullptr;
  CURLUcode rc = curl_url_get(u, what, &text, flags);
  if (rc != CURLUE_OK) return false;
  out = text;
  curl_free(text);
  return true;
}

}  // namespace

bool SplitUrl(std::string_view url, UrlParts& parts) {
  UrlHandle u(curl_url());
  if (!u) return false;
  // A string_view need not end in a null character, but libcurl reads a C string.
  const std::string text(url);
  // No scheme guessing: an address without one fails here, so that the caller
  // decides whether to retry with "http://".
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  // Parts are gathered in p and moved out last, so a failed split leaves the caller's parts
  // unchanged.
  UrlParts p;
  std::string port, query;
  if (!GetPart(u.get(), CURLUPART_SCHEME, 0, p.scheme)) return false;
  if (p.scheme != "http" && p.scheme != "https") return false;
  if (!GetPart(u.get(), CURLUPART_HOST, 0, p.host) || p.host.empty()) return false;
  // With CURLU_DEFAULT_PORT libcurl answers "80" or "443" when the address names no port.
  if (!GetPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT, port)) return false;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p.port);
  if (ec != std::errc() || end != port.data() + port.size() || p.port <= 0 || p.port > 65535) {
    return false;
  }
  if (!GetPart(u.get(), CURLUPART_PATH, 0, p.path) || p.path.empty()) p.path.assign(1, '/');
  // libcurl gives the query without its '?': "/a" and "x=1&y=2" become "/a?x=1&y=2", while an
  // empty query adds nothing.
  if (GetPart(u.get(), CURLUPART_QUERY, 0, query) && !query.empty()) p.path += "?" + query;
  parts = std::move(p);
  return true;
}

}  // namespace plat::http
