// Result codes of the SMS members (pErr / pErrDetail), and the request ids
// that tie the gateway's answers to the SMS chains. Constants only.
#pragma once

namespace vonaril {

inline constexpr int kErrSmsLimitNotSent = -250101;      // detail: the sender's code
inline constexpr int kErrSmsInternational = -250501;     // detail 1
inline constexpr int kErrSmsNothingToSend = -250602;     // detail 0
inline constexpr int kErrSmsCheckNotSent = -250603;      // detail: the sender's code
inline constexpr int kErrSmsNothingToReserve = -250702;  // detail 0
inline constexpr int kErrSmsReserveCheckNotSent = -250703;
inline constexpr int kErrSmsPhoneOwnerPage = -250801;

// Request ids of the chains.
inline constexpr int kReqSmsLimit = 103000001;
inline constexpr int kReqSmsSendCheck = 103000101;
inline constexpr int kReqSmsSendBulkCheck = 103000102;
inline constexpr int kReqSmsSendDelivery = 103000103;
inline constexpr int kReqSmsReserveCheck = 103000201;  // item k: 103000201 + k

}  // namespace vonaril
