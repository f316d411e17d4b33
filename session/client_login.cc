/*
 * Builds the login form, posts it over HTTPS and turns the answer into a ClientLoginResult. The
 * reply body is parsed only when the transfer went through, so a transfer error and a refusal
 * carry different codes. The reply is searched for literal tags and is not parsed as XML.
 */
#include "session/client_login.h"

#include <cstdio>
#include <cstdlib>

#include "platform/http/http_client.h"

namespace vonaril {
namespace {

// Both a missing and an empty element return "", and only found tells them apart. The closing tag
// is searched for after the opening one, so an earlier stray one is ignored.
std::string Between(std::string_view text, std::string_view open, std::string_view close,
                    bool* found) {
  *found = false;
  auto a = text.find(open);
  if (a == std::string_view::npos) return {};
  a += open.size();
  auto b = text.find(close, a);
  if (b == std::string_view::npos) return {};
  *found = true;
  std::string out;
  for (char c : text.substr(a, b - a)) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace

std::string EncodeClientLoginId(std::string_view id) {
  std::string out;
  for (unsigned char c : id) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string EncodeClientLoginPassword(std::string_view password) {
  std::string out;
  // Unsigned matters for bytes from 0x80 up: a negative char would widen to FFFFFFB0 and be cut to
  // "%FF" by the buffer, where 0xB0 must give "%B0".
  for (unsigned char c : password) {
    if (c >= '0' && c <= '9') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

ClientLoginResult ParseClientLoginReply(std::string_view reply) {
  ClientLoginResult r;
  bool found = false;
  std::string result = Between(reply, "<result>", "</result>", &found);
  if (!found) {
    r.nErr = kErrClientLoginRefused;
    return r;
  }
  if (result != "200") {
    r.nErr = kErrClientLoginRefused;
    // Text that is not a number gives detail 0, the same as a missing result.
    r.nDetail = std::atoi(result.c_str());
    return r;
  }
  // A missing token is not an error here: found is not looked at, and the result is nErr 0 with an
  // empty token.
  r.token = Between(reply, "<token>", "</token>", &found);
  if (r.token.size() > kMaxClientToken) {
    r.nErr = kErrClientLoginRefused;
    r.token.clear();
  }
  return r;
}

ClientLoginResult RunClientLogin(const ClientLoginRequest& req) {
  plat::http::Request hr;
  hr.method = plat::http::Method::kPost;
  hr.url =
      "https://" + req.serviceHost + ":" + std::to_string(req.port) + "/pcphone/clientLogin.jsp";
  hr.body = "type=" + std::to_string(req.idType) + "&id=" + EncodeClientLoginId(req.loginId) +
            "&pw=" + EncodeClientLoginPassword(req.password);
  hr.connect_timeout_ms = req.timeoutMs;
  hr.total_timeout_ms = req.timeoutMs;
  hr.ca_file = req.caFile;
  plat::http::Response resp = plat::http::Transfer(hr);
  if (!resp.ok()) {
    ClientLoginResult r;
    r.nErr = kErrClientLoginTransfer;
    r.nDetail = resp.detail;
    return r;
  }
  return ParseClientLoginReply(resp.body);
}

}  // namespace vonaril
