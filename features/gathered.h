// Reading the gathered answers of a multi-item request (one record per
// answered packet, in arrival order; protocol/request_table.h) into the
// arguments of its event: the result of the last answer, the count and one
// row per answer.
//
// Header-only; any thread that owns the message.
#pragma once

#include <functional>

#include "features/feature_api.h"
#include "protocol/record.h"
#include "protocol/request_table.h"

namespace vonaril {

// nResult (TAG_RESULT of the last answer; -1 when none) and nDataCnt, with the
// rows made by `row` from each answer of type R, in arrival order.
template <class R>
FeatureEvent GatheredEvent(MemberId entry, const DispatchedMessage& m,
                           const std::function<EventRow(const R&)>& row) {
  FeatureEvent ev{entry, {}, {}};
  int last = -1;
  if (const auto* list = static_cast<const GatheredList*>(m.record)) {
    for (const RecordPtr& p : *list) {
      const R* r = RecordAs<R>(p.get_deleter().op, p.get());
      if (!r) continue;
      last = r->nResult;
      ev.rows.push_back(row(*r));
    }
  }
  ev.args = {last, static_cast<int>(ev.rows.size())};
  return ev;
}

}  // namespace vonaril
