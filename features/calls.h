// CCalls: the calls feature of the phone manager — click-to-call, the
// multi-party call with its staged callees and its member add and drop, and
// the server's call notices (incoming call, voice-box arrival, call log,
// conference progress) with the offline call log that the using-phone
// activation asks for.
//
// Newest-call marker: for each position the "AnnCall" seen-time marker holds
// the newest call time reported to the host. Incoming-call and call-log
// notices and the offline call-log answer only ever move it forward (the
// greatest time, compared byte-wise on its 17 digits, is kept), and it is
// written before the event is raised.
//
// Ownership and threads. The feature owns the staged callees (under mu_;
// the host's thread writes them, Call reads them) and the conference id (an
// atomic: the dispatcher sets it from the conference answer, the host's
// thread sends it). Handle and Raise run on the dispatcher.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "features/feature_api.h"

namespace vonaril {

// Callees a conference may have staged.
inline constexpr int kConferenceCalleeMax = 127;

// TAG_LD_PREFIX of a call from own to callee (digits): empty within the same
// area (numbers starting with "02" compared with a "0" in front, first three
// characters), to mobile phones and to the nationwide service and internet
// numbers; otherwise the using phone's long-distance prefix ldSaupja.
std::string LongDistancePrefix(std::string_view own, std::string_view callee,
                               std::string_view ldSaupja);

std::unique_ptr<CFeature> MakeCallsFeature(FeatureServices& services);

}  // namespace vonaril
