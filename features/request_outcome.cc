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

std::string DigitsOf(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out.push_back(c);
  return out;
}

}  // namespace vonaril
