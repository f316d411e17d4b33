// Result codes that IZavAdi methods report in pErr (and, for accessors, in
// the returned VARIANT). Constants only.
#pragma once

#include "protocol/packet_limits.h"

namespace vonaril {

inline constexpr int kOk = 0;

// Session state.
inline constexpr int kErrSessionNotReady = -100101;  // detail: kDetail* below
inline constexpr int kErrNoActivePhone = -100102;    // detail 1
inline constexpr int kDetailNoEngine = 1;
inline constexpr int kDetailNotConnected = 2;
inline constexpr int kDetailPartnerNotAuthenticated = 3;
inline constexpr int kDetailNotLoggedIn = 4;

// Call rate and plan.
inline constexpr int kErrCalledTooSoon = -100201;
inline constexpr int kErrFreePricePlan = -100202;

// Number policy (feature methods).
inline constexpr int kErrOwnNumber = -100301;
inline constexpr int kErrInternationalNotAllowed = -100302;
inline constexpr int kErrSpecialNumber = -100303;
inline constexpr int kErrNotDomestic = -100304;

// Arguments.
inline constexpr int kErrInvalidArgument = -100401;  // detail: 1-based position
inline constexpr int kErrListFull = -100402;
inline constexpr int kErrListCount = -100403;

// Connection failures of Login (-200102 connect, -200103 .. -200105 worker
// threads) come from the engine: session/gateway_connection.h names them.

// Session methods.
inline constexpr int kErrAlreadyLoggedIn = -210101;  // detail 1 same account, 0 other
inline constexpr int kErrPhoneNotInList = -210201;
inline constexpr int kErrBrowserNotOpened = -210301;

// Inside events only.
// (-100301 / -100302, the HTTPS client login's transfer failure and refusal,
// come from the engine: session/client_login.h names them.)
inline constexpr int kErrNoResultCode = -99901;

// kErrPacketFull (-400101): protocol/packet_limits.h.
// An operation this build cannot carry out yet (a feature whose engine part is
// not linked) or at all.
inline constexpr int kErrUnsupportedOperation = -600301;

// GetData_* accessors.
inline constexpr int kDataNoValue = -9999;
inline constexpr int kDataNoEntry = -9901;
inline constexpr int kDataBadRow = -9902;
inline constexpr int kDataBadColumn = -9903;

}  // namespace vonaril
