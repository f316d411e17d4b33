/*
 * Turns the outcome of a send into a method result, testing the codec's error before the
 * connection's refusal.
 */
#include "features/request_outcome.h"

namespace vonaril {

MethodResult Sent(const RequestResult& r, CRequestTable& table) {
  if (r.nErr != 0) return {r.nErr, 0};
  if (r.nSendResult != 0) {
    if (r.nSeqNo != 0) table.Remove(r.nSeqNo);
    return {kErrSendRefused, kDetailSendRefused};
  }
  return {};
}

}  // namespace vonaril
