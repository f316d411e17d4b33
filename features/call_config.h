// CCallConfig: the call-configuration feature of the phone manager — how the
// using phone's line treats an incoming call (state, absence, offline, busy,
// no answer, missed-call SMS), the blocked numbers, the announcement texts and
// the caller-ID permit.
//
// A setting that the gateway keeps in the position's configuration row is a
// chain under one request id (102000001..102000016): the feature sends the
// first request on the host's thread, and its response handler (on the
// session's dispatcher) sends each next step under the same id, until the
// last step's answer (or a refusal) raises the method's event. The values a
// chain writes back wait in the pending slots; a method fills its slot before
// its first request is queued (an answer over loopback may be dispatched
// before the send call returns) and restores it when the send is refused.
//
// Ownership and threads. The feature owns the call-configuration cache, the
// pending slots and both blocking staging lists, all under mu_: the host's
// thread writes them in Call / ClearStaging, the dispatcher reads and writes
// them in Handle / Raise. mu_ is never held while a request is sent or an
// event is raised.
#pragma once

#include <memory>

#include "features/feature_api.h"

namespace vonaril {

// Request ids of the chains (the method's first request and every later step).
enum CallConfRequestId : int {
  kCcGetInfo = 102000001,
  kCcStateNormal = 102000002,
  kCcStateReject = 102000003,
  kCcAbsenceForward = 102000004,
  kCcAbsenceVoiceBox = 102000005,
  kCcAbsenceSms = 102000006,
  kCcOfflineForward = 102000007,  // actions 1 and 11
  kCcOfflineList = 102000008,     // actions 0 and 2
  kCcBusyForward = 102000009,     // actions 1 and 11
  kCcBusyList = 102000010,        // actions 2 and 9
  kCcNoAnswerOn = 102000011,
  kCcNoAnswerOff = 102000012,
  kCcMissCallSmsOn = 102000013,
  kCcMissCallSmsOff = 102000014,
  kCcPermitCid = 102000015,
  kCcNoPermitCid = 102000016,
};

// The staging lists hold at most this many rows.
inline constexpr int kBlockingListMax = 100;

std::unique_ptr<CFeature> MakeCallConfigFeature(FeatureServices& services);

}  // namespace vonaril
