// The HTTPS client login: trades the login password for a token before the
// gateway login of ID types 0 and 3.
//
// One POST to https://<service host>:<port>/pcphone/clientLogin.jsp with the
// body "type=%d&id=%s&pw=%s": the password with every byte that is not a
// decimal digit written as "%" and two upper-case hex digits; the ID as given,
// except that bytes other than letters, digits and "-._~" are percent-encoded
// too, so that an ID holding "&" or "=" cannot add or change form fields (the
// server decodes the field back to the ID as typed).
// Certificate chain and host name are verified (against caFile when set);
// connect and total time-out 30 seconds each. Runs on the calling thread (the
// dispatcher) and keeps no state.
#pragma once

#include <string>
#include <string_view>

#include "protocol/result_codes.h"

namespace vonaril {

inline constexpr std::size_t kMaxClientToken = 64;

// "user%26x" for "user&x"; letters, digits and "-._~" stay.
std::string EncodeClientLoginId(std::string_view id);
// "%41%62" for "Ab"; digits stay.
std::string EncodeClientLoginPassword(std::string_view password);

struct ClientLoginResult {
  int nErr = 0;     // 0, kErrClientLoginTransfer or kErrClientLoginRefused
  int nDetail = 0;  // see above
  std::string token;
};

// Reads a reply: the text between the first "<result>" and "</result>" (CR and
// LF removed) must be "200", then the token is between the first "<token>"
// and "</token>" (CR and LF removed). No result: refused with detail 0. A
// token longer than kMaxClientToken does not fit the gateway's field: refused
// with detail 0 rather than sent cut.
ClientLoginResult ParseClientLoginReply(std::string_view reply);

struct ClientLoginRequest {
  std::string serviceHost;
  int port = 8443;
  std::string caFile;
  int idType = 0;
  std::string loginId;
  std::string password;
  long timeoutMs = 30000;  // connect and total, each
};

ClientLoginResult RunClientLogin(const ClientLoginRequest& req);

}  // namespace vonaril
