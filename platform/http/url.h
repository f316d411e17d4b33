// Splitting an HTTP address into the parts a request is made of.
//
// SplitUrl accepts only http and https addresses with a host; the port is the
// scheme's default when the address names none, and the path keeps its query
// ("/a/b?x=1"; "/" when empty). User names and fragments are not kept.
// SplitUrlOrHttp tries the text as given and, when that fails and the text
// names no scheme at all, once more with "http://" in front, which is how
// addresses typed without a scheme are read. Host names keep their case.
// All functions are pure and may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::http {

struct UrlParts {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // name, dotted address, or [v6 address]
  int port = 0;
  std::string path;  // starts with '/', query included
};

bool SplitUrl(std::string_view url, UrlParts& parts);
bool SplitUrlOrHttp(std::string_view url, UrlParts& parts);

// The address that names exactly these parts.
std::string JoinUrl(const UrlParts& parts);

// Percent-encodes text for a form body or a query ("a b&c" -> "a%20b%26c");
// letters, digits and "-._~" stay as they are.
std::string UrlEncode(std::string_view text);

// "k1=v1&k2=v2" with every key and value encoded by UrlEncode.
std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace plat::http
