// Result codes that IZavAdi methods report in pErr (and, for accessors, in
// the returned VARIANT). Constants only; the feature methods' codes (call
// rate, number policy, arguments) are in features/feature_errors.h.
#pragma once

#include "features/feature_errors.h"

namespace vonaril {

// Session state.
inline constexpr int kErrSessionNotReady = -100101;  // detail: kDetail* below
inline constexpr int kErrNoActivePhone = -100102;    // detail 1
inline constexpr int kDetailNoEngine = 1;
inline constexpr int kDetailNotConnected = 2;
inline constexpr int kDetailPartnerNotAuthenticated = 3;
inline constexpr int kDetailNotLoggedIn = 4;

// Connection failures of Login (-200102 connect, -200103 .. -200105 worker
// threads) come from the engine: session/gateway_connection.h names them.

// Session methods.
inline constexpr int kErrAlreadyLoggedIn = -210101;  // detail 1 same account, 0 other
inline constexpr int kErrPhoneNotInList = -210201;
inline constexpr int kErrBrowserNotOpened = -210301;

// (-100301 / -100302, the HTTPS client login's transfer failure and refusal,
// come from the engine: session/client_login.h names them.)

// GetData_* accessors.
inline constexpr int kDataNoValue = -9999;
inline constexpr int kDataNoEntry = -9901;
inline constexpr int kDataBadRow = -9902;
inline constexpr int kDataBadColumn = -9903;

}  // namespace vonaril
