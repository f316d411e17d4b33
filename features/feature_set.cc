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
    : services_(std::move(services)) {
  for (const FeatureFactory& make : factories) {
    if (std::unique_ptr<CFeature> f = make(services_)) features_.push_back(std::move(f));
  }
}

CFeatureSet::~CFeatureSet() = default;

MethodResult CFeatureSet::Call(const FeatureCall& call) {
  MethodResult r;
  for (auto& f : features_)
    if (f->Call(call, r)) return r;
  return {kErrUnsupportedOperation, 0};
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
