// The arguments of a Login as the engine takes them: checked by the
// automation object and converted to ANSI text. Plain value, no state.
#pragma once

#include <string>

namespace vonaril {

inline constexpr int kConnectOptFixedPort = 11;   // gateway port 9326
inline constexpr int kConnectOptRandomPort = 12;  // one of 9326..9332

struct LoginParams {
  int nConnectOpt = kConnectOptFixedPort;
  std::string partnerCode;
  std::string partnerPassword;
  int nLoginIDType = 1;
  std::string loginId;
  std::string loginPassword;
  int bForceLoginOpt = 0;
  int bAutoReloginOpt = 0;
  int nLoginStateNotiSecondOpt = 0;
};

}  // namespace vonaril
