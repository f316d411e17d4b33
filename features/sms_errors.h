// The request ids that tie the gateway's answers to the SMS chains (the SMS
// members' result codes are in protocol/result_codes.h). Constants only.
#pragma once

#include "protocol/result_codes.h"
namespace vonaril {

// Request ids of the chains.
inline constexpr int kReqSmsLimit = 103000001;
inline constexpr int kReqSmsSendCheck = 103000101;
inline constexpr int kReqSmsSendBulkCheck = 103000102;
inline constexpr int kReqSmsSendDelivery = 103000103;
inline constexpr int kReqSmsReserveCheck = 103000201;  // item k: 103000201 + k

}  // namespace vonaril
