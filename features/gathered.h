// Reading the gathered answers of a multi-item request (one record per
// answered packet, in arrival order; protocol/request_table.h): each answer
// of the expected record types in turn, and the event of a list of them (the
// result of the last answer, the count and one row per answer).
//
// Header-only; any thread that owns the message.
#pragma once

#include <functional>

#include "features/feature_api.h"
#include "protocol/record.h"
#include "protocol/request_table.h"

namespace vonaril {

// Hands each gathered answer of m (m.record, a GatheredList) whose record is
// one of the types Rs to visit, in arrival order (the first type that matches
// an answer takes it); TAG_RESULT of the last answer visited, -1 when none.
template <class... Rs, class Visit>
int VisitGathered(const DispatchedMessage& m, Visit&& visit) {
  int last = -1;
  const auto* list = static_cast<const GatheredList*>(m.record);
  if (!list) return last;
  for (const RecordPtr& p : *list) {
    const int op = p.get_deleter().op;
    (void)([&] {
      if (const Rs* r = RecordAs<Rs>(op, p.get())) {
        last = r->nResult;
        visit(*r);
        return true;
      }
      return false;
    }() || ...);
  }
  return last;
}

// One visitor of several record types: Overload{[](const A&) {...}, [](const B&) {...}}.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// nResult (TAG_RESULT of the last answer; -1 when none) and nDataCnt, with the
// rows made by `row` from each answer of type R, in arrival order.
template <class R>
FeatureEvent GatheredEvent(MemberId entry, const DispatchedMessage& m,
                           const std::function<EventRow(const R&)>& row) {
  FeatureEvent ev{entry, {}, {}};
  const int last = VisitGathered<R>(m, [&](const R& r) { ev.rows.push_back(row(r)); });
  ev.args = {last, static_cast<int>(ev.rows.size())};
  return ev;
}

}  // namespace vonaril
