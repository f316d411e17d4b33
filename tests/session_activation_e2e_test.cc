// The using-phone activation against the gateway peer: what the chain leaves
// behind, and the missed-notice recovery driven by the seen-time markers in
// the temporary folder.
#include "protocol/seen_time.h"
#include "tests/session_e2e_fixture.h"

namespace vonaril::e2e {
namespace {

TEST_F(SessionE2e, ActivationRegistersTheAddressesAtTheGateway) {
  peer_->SetPublicAddress("203.0.113.77");
  LogIn();
  Activate(13);
  EXPECT_EQ(log_.Lines().back(), "SetUsingPhone 0 0 07011110003 9 0 000 @100,0");
  EXPECT_EQ(Engine().PublicIp(), "203.0.113.77");
  ASSERT_TRUE(Drain());
  auto member = PacketsOf(OP_PARTNER_MEMBER_SET);
  ASSERT_EQ(member.size(), 1u);
  EXPECT_EQ(sim::TagValue(member[0].tags, TAG_PARTNER_CODE), kLibraryPartner);
  EXPECT_EQ(sim::TagValue(member[0].tags, TAG_POSITION_CODE), "13");
  auto local = PacketsOf(OP_LOCALIP_SET);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(sim::TagValue(local[0].tags, TAG_IP_ADDR), "203.0.113.77");
  EXPECT_EQ(sim::TagValue(local[0].tags, TAG_INTERNAL_IP_ADDR), Engine().LocalIp());
  // The identity check carried the same list as the partner authentication.
  auto partner = PacketsOf(OP_PARTNER_AUTH), mac = PacketsOf(OP_MACADDR_CHECK);
  ASSERT_EQ(partner.size(), 1u);
  ASSERT_EQ(mac.size(), 1u);
  EXPECT_FALSE(sim::TagValue(mac[0].tags, TAG_MAC_ADDR).empty());
  EXPECT_EQ(sim::TagValue(mac[0].tags, TAG_MAC_ADDR), sim::TagValue(partner[0].tags, TAG_MAC_ADDR));
}

TEST_F(SessionE2e, MarkersDecideTheMissedNoticeRequests) {
  constexpr char kSince[] = "20240305143015123";  // 17 characters are kept
  const std::string kSent = std::string(kSince) + "999";
  struct Case {
    const char* name;
    std::vector<int> callMarkers;       // positions with a last-call marker
    std::vector<int> smsMarkers;        // positions with a last-SMS marker
    std::vector<std::string> callLogs;  // positions of OP_CALLLOG_LIST, in order
    bool clientReady;
  } cases[] = {
      {"call markers for two of three phones, no SMS marker", {11, 13}, {}, {"11", "13"}, false},
      {"SMS marker of the active phone", {12}, {11}, {"12"}, true},
      {"SMS marker of another phone only", {}, {12}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPeer();
    ResetEngine();
    std::filesystem::remove_all(plat::TempFolder());
    for (int pos : c.callMarkers)
      ASSERT_EQ(SaveSeenTime(kSeenKindCall, 4711, pos, kSince, ""), kSeenOk);
    for (int pos : c.smsMarkers)
      ASSERT_EQ(SaveSeenTime(kSeenKindSms, 4711, pos, kSince, ""), kSeenOk);
    LogIn();
    Activate(11);
    ASSERT_TRUE(Drain());  // everything the recovery sent is at the gateway now

    std::vector<std::string> positions;
    for (const auto& p : PacketsOf(OP_CALLLOG_LIST)) {
      positions.push_back(sim::TagValue(p.tags, TAG_POSITION_CODE));
      EXPECT_EQ(sim::TagValue(p.tags, TAG_UPDATE_TIME), kSent);
      EXPECT_EQ(sim::TagValue(p.tags, TAG_SESSION_ID), Engine().RequestCtx().sessionId);
    }
    EXPECT_EQ(positions, c.callLogs);
    auto ready = PacketsOf(OP_CLIENT_READY);
    ASSERT_EQ(ready.size(), c.clientReady ? 1u : 0u);
    if (c.clientReady) {
      EXPECT_EQ(ready[0].seq, 0);
      EXPECT_EQ(sim::TagValue(ready[0].tags, TAG_LAST_SMS_TIME), kSent);
    }
    // Each call-log answer raises its event (the offline call-log list).
    int offline = 0;
    for (const auto& f : log_.Features()) offline += f.op == OP_CALLLOG_LIST;
    EXPECT_EQ(offline, static_cast<int>(c.callLogs.size()));
  }
}

// A marker copied from another position does not count for this one.
TEST_F(SessionE2e, MarkerOfAnotherPositionIsNotUsed) {
  ASSERT_EQ(SaveSeenTime(kSeenKindCall, 4711, 12, "20240305143015123", ""), kSeenOk);
  std::string bytes;
  ASSERT_TRUE(plat::ReadFile(SeenTimePath(kSeenKindCall, 12), bytes));
  ASSERT_TRUE(plat::WriteFileAtomic(SeenTimePath(kSeenKindCall, 13), bytes));
  LogIn();
  Activate(11);
  ASSERT_TRUE(Drain());
  auto logs = PacketsOf(OP_CALLLOG_LIST);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(sim::TagValue(logs[0].tags, TAG_POSITION_CODE), "12");
}

}  // namespace
}  // namespace vonaril::e2e
