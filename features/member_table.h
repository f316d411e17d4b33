// Routing a feature's methods by dispatch ID through a table (arguments:
// FeatureCall::Number and FeatureCall::Text).
//
//   static constexpr MemberEntry<CMyFeature> kMembers[] = {
//       {0x192, &CMyFeature::List}, ...};
//   bool Call(const FeatureCall& c, MethodResult& out) override {
//     return CallMember(*this, kMembers, c, out);
//   }
//
// Header-only; the thread is the caller's (the host's, for Call).
#pragma once

#include <cstddef>

#include "features/feature_api.h"

namespace vonaril {

template <class F>
struct MemberEntry {
  MemberId id;
  MethodResult (F::*method)(const FeatureCall&);
};

// Runs the entry of call.dispid; false when the table has none.
template <class F, std::size_t N>
bool CallMember(F& self, const MemberEntry<F> (&table)[N], const FeatureCall& call,
                MethodResult& out) {
  for (const MemberEntry<F>& m : table) {
    if (m.id != call.dispid) continue;
    out = (self.*m.method)(call);
    return true;
  }
  return false;
}

}  // namespace vonaril
