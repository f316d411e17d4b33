// SplitUrl of url.h on the system's WinHttpCrackUrl.
#include <string>

#include "platform/base/codepage.h"
#include "platform/base/wintypes.h"
#include "platform/http/url.h"
// clang-format off
#include <winhttp.h>
// clang-format on

namespace plat::http {

bool SplitUrl(std::string_view url, UrlParts& parts) {
  // No scheme guessing: an address without one fails here, so that the caller
  // decides whether to retry with "http://".
  if (url.empty() || url.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  // A bracketed IPv6 host is taken out for the system's parser (not every
  // version of it reads one) and put back after.
  std::string address(url);
  std::string v6;
  if (const std::size_t sep = address.find("://");
      sep != std::string::npos && sep + 3 < address.size() && address[sep + 3] == '[') {
    const std::size_t close = address.find(']', sep + 3);
    if (close == std::string::npos) return false;
    v6 = address.substr(sep + 3, close + 1 - (sep + 3));
    address.replace(sep + 3, v6.size(), "v6");
  }
  const std::u16string w16 = Utf8ToWide(address);
  const std::wstring w(w16.begin(), w16.end());
  URL_COMPONENTS c{};
  c.dwStructSize = sizeof c;
  c.dwSchemeLength = c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(w.c_str(), static_cast<DWORD>(w.size()), 0, &c)) return false;
  auto text = [](const wchar_t* p, DWORD n) {
    return p == nullptr ? std::string()
                        : WideToUtf8(std::u16string(reinterpret_cast<const char16_t*>(p), n));
  };
  UrlParts p;
  p.scheme = text(c.lpszScheme, c.dwSchemeLength);
  for (char& ch : p.scheme) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  if (p.scheme != "http" && p.scheme != "https") return false;
  p.host = text(c.lpszHostName, c.dwHostNameLength);
  if (p.host.empty()) return false;
  if (!v6.empty()) p.host = v6;
  p.port = c.nPort;
  if (p.port <= 0 || p.port > 65535) return false;
  p.path = text(c.lpszUrlPath, c.dwUrlPathLength);
  if (p.path.empty()) p.path = "/";
  std::string extra = text(c.lpszExtraInfo, c.dwExtraInfoLength);
  extra = extra.substr(0, extra.find('#'));  // the fragment is not kept
  if (extra.size() > 1) p.path += extra;
  parts = std::move(p);
  return true;
}

}  // namespace plat::http
