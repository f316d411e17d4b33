// Small pieces that the call-configuration and call features share: the
// outcome of a send for pErr / pErrDetail and an answer's result as an event
// reports it (an answer's TAG_RESULT itself: RecordResult, protocol/record.h).
// Pure functions (Sent also removes the entry of a refused send); any thread.
#pragma once

#include "features/feature_api.h"
#include "protocol/request_sender.h"

namespace vonaril {

// kErrSendRefused / kDetailSendRefused (protocol/result_codes.h): the session
// was not connected any more when the request went out (the connection
// dropped after the method's state check).

// pErr / pErrDetail for a request that was handed to the engine:
// 0 when it went out; the codec's refusal (-100401 or -400101, detail 0) when
// nothing was sent; kErrSendRefused / kDetailSendRefused when the connection
// refused a packet, after its entry was removed from the table so that
// nothing waits for an answer that cannot come.
MethodResult Sent(const RequestResult& r, CRequestTable& table);
inline bool WentOut(const RequestResult& r) { return r.nErr == 0 && r.nSendResult == 0; }

// A result as the events report it: an answer without TAG_RESULT gives
// kErrNoResultCode.
inline int EventResult(int tagResult) { return tagResult == -1 ? kErrNoResultCode : tagResult; }

}  // namespace vonaril
