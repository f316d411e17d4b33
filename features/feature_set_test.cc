// The feature set routes each member to the first feature, in routing order,
// that takes it: the first call and every later one, whatever members were
// called in between.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "features/feature_api.h"
#include "session/fixtures/null_session_callbacks.h"
#include "session/zav_adi_session.h"

namespace vonaril {
namespace {

using NoSessionEvents = fixtures::NullSessionCallbacks;

class NoFeatureEvents : public IFeatureEvents {
 public:
  void Raise(const FeatureEvent&) override {}
};

// Takes the members it is given and answers with its own tag as the detail.
class Probe final : public CFeature {
 public:
  Probe(int tag, std::vector<MemberId> members) : tag_(tag), members_(std::move(members)) {}
  bool Call(const FeatureCall& call, MethodResult& out) override {
    for (MemberId m : members_) {
      if (m != call.dispid) continue;
      out = {0, tag_};
      return true;
    }
    return false;
  }

 private:
  int tag_;
  std::vector<MemberId> members_;
};

TEST(FeatureSetTest, EachMemberReachesTheFirstFeatureThatTakesIt) {
  NoSessionEvents sessionEvents;
  SessionOptions o;
  o.readSettingsFile = false;
  o.debugSettingsPath = "/nonexistent/Vonaril_Debug.ini";
  CZavAdiSession engine(sessionEvents, std::move(o));
  NoFeatureEvents events;
  auto probe = [](int tag, std::vector<MemberId> members) -> FeatureFactory {
    return [=](FeatureServices&) { return std::make_unique<Probe>(tag, members); };
  };
  // 0x20 is taken by the first and the second feature; 5000 and -7 lie
  // outside the members' range of dispatch IDs.
  CFeatureSet set({engine, events, nullptr, ""},
                  {probe(1, {0x10, 0x20}), probe(2, {0x20, 0x30, 5000}), probe(3, {0x40, -7})});

  struct Case {
    MemberId member;
    int err, detail;  // detail: the tag of the feature that answered
  };
  const Case cases[] = {
      {0x30, 0, 2}, {0x10, 0, 1},       {0x20, 0, 1},        {0x40, 0, 3},       {5000, 0, 2},
      {-7, 0, 3},   {0x11, -600301, 0}, {0x3ff, -600301, 0}, {1024, -600301, 0}, {-1, -600301, 0},
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (const Case& c : cases) {
      FeatureCall call;
      call.dispid = c.member;
      const MethodResult r = set.Call(call);
      EXPECT_EQ(c.err, r.err) << "member " << c.member << ", pass " << pass;
      EXPECT_EQ(c.detail, r.detail) << "member " << c.member << ", pass " << pass;
    }
  }
}

}  // namespace
}  // namespace vonaril
