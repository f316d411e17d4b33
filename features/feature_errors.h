// Result codes that the feature methods report in pErr / pErrDetail and in
// their events. Constants only; the object's own codes (session state,
// session methods, accessors) are in automation/errors.h.
#pragma once

#include "protocol/packet_limits.h"

namespace vonaril {

inline constexpr int kOk = 0;

// Call rate and plan.
inline constexpr int kErrCalledTooSoon = -100201;
inline constexpr int kErrFreePricePlan = -100202;

// Number policy.
inline constexpr int kErrOwnNumber = -100301;
inline constexpr int kErrInternationalNotAllowed = -100302;
inline constexpr int kErrSpecialNumber = -100303;
inline constexpr int kErrNotDomestic = -100304;

// Arguments.
inline constexpr int kErrInvalidArgument = -100401;  // detail: 1-based position
inline constexpr int kErrListFull = -100402;
inline constexpr int kErrListCount = -100403;

// Inside events only: an answer without a result code.
inline constexpr int kErrNoResultCode = -99901;

// kErrPacketFull (-400101): protocol/packet_limits.h.
// An operation this build cannot carry out (no linked feature owns it).
inline constexpr int kErrUnsupportedOperation = -600301;

}  // namespace vonaril
