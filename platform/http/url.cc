/*
 * Adds to SplitUrl a second try for addresses without a scheme, and turns parts and form fields
 * back into the text that a request carries.
 */
#include "platform/http/url.h"

namespace plat::http {

bool SplitUrlOrHttp(std::string_view url, UrlParts& parts) {
  if (SplitUrl(url, parts)) return true;
  // Only an address without any scheme is retried: "ftp://h/x" must not turn
  // into host "ftp" with path "//h/x".
  if (url.find("://") != std::string_view::npos) return false;
  return SplitUrl("http://" + std::string(url), parts);
}

std::string JoinUrl(const UrlParts& parts) {
  // The port is written even when it is the scheme's default, so an https address with none comes
  // out with ":443".
  return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port) + parts.path;
}

std::string UrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are taken as unsigned so that c >> 4 stays within 0 to 15; a negative char would index
  // before kHex.
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    // out is empty only before the first field, because each field adds at least its '='.
    if (!out.empty()) out += '&';
    out += UrlEncode(key);
    out += '=';
    out += UrlEncode(value);
  }
  return out;
}

}  // namespace plat::http
