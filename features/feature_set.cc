/*
 * Builds the features from their factories and passes requests on in routing order. Calls, staging
 * lists and previews stop at the first feature that accepts, while messages, events and Stop go to
 * them all. Call also caches the accepting feature's index by dispatch ID, so repeat calls skip
 * the search.
 */
#include "features/call_config.h"
#include "features/calls.h"
#include "features/feature_api.h"
#include "features/sms.h"
#include "features/voice_box.h"
#include "features/voice_message.h"

namespace vonaril {

// One line per feature; the order is the routing order.
std::vector<FeatureFactory> DefaultFeatures() {
  return {
      MakeCallConfigFeature, MakeCallsFeature, MakeSmsFeature, MakeVoiceBox, MakeVoiceMessage,
  };
}

CFeatureSet::CFeatureSet(FeatureServices services, const std::vector<FeatureFactory>& factories)
    : services_(std::move(services)),
      route_(std::make_unique<std::atomic<std::uint8_t>[]>(kRoutedMembers)) {
  // Factories get the member services_, not the moved-from parameter, so a reference kept by a
  // feature stays valid as long as the set's members do.
  for (const FeatureFactory& make : factories) {
    if (std::unique_ptr<CFeature> f = make(services_)) features_.push_back(std::move(f));
  }
}

CFeatureSet::~CFeatureSet() = default;

MethodResult CFeatureSet::Call(const FeatureCall& call) {
  MethodResult r;
  // IDs outside 0 to 1023, such as 5000 or -7, are searched for on every call.
  const bool routed = call.dispid >= 0 && static_cast<std::size_t>(call.dispid) < kRoutedMembers;
  if (routed) {
    if (const std::uint8_t to = route_[call.dispid].load(std::memory_order_relaxed); to != 0) {
      if (features_[to - 1u]->Call(call, r)) return r;
    }
  }
  for (std::size_t i = 0; i < features_.size(); ++i) {
    if (!features_[i]->Call(call, r)) continue;
    // Stored as index + 1 because 0 means not yet known; index 254 becomes 255, the most a byte
    // holds, and later ones stay uncached.
    if (routed && i < 0xff)
      route_[call.dispid].store(static_cast<std::uint8_t>(i + 1), std::memory_order_relaxed);
    return r;
  }
  r = {kErrUnsupportedOperation, 0};
  return r;
}

int CFeatureSet::StagedCount(StagingList list) const {
  int n = 0;
  for (const auto& f : features_)
    if (f->StagedCount(list, n)) return n;
  return 0;
}

void CFeatureSet::ClearStaging(StagingList list) {
  for (auto& f : features_)
    if (f->ClearStaging(list)) return;
}

PrelistenResult CFeatureSet::SavePrelisten(const std::string& url) {
  PrelistenResult r;
  for (auto& f : features_)
    if (f->SavePrelisten(url, r)) return r;
  // A fresh result, so nothing a declining feature wrote into r reaches the caller.
  return {};
}

void CFeatureSet::Handle(DispatchedMessage& m) {
  for (auto& f : features_) f->Handle(m);
}

void CFeatureSet::Raise(const DispatchedMessage& m) {
  for (auto& f : features_) f->Raise(m);
}

void CFeatureSet::Stop() {
  for (auto& f : features_) f->Stop();
}

FeatureHooks CFeatureSet::Hooks() {
  FeatureHooks h;
  h.handle = [this](DispatchedMessage& m) { Handle(m); };
  h.raise = [this](const DispatchedMessage& m, const std::string&) { Raise(m); };
  return h;
}

}  // namespace vonaril
