// Keep-alive, relogin and the login-state notifier against the gateway peer.
// The 13 seconds of silence are passed by shifting the clock seam; the
// notifier's intervals are real time, kept to one and two seconds.
#include "platform/net/socket_error.h"
#include "tests/session_e2e_fixture.h"

namespace vonaril::e2e {
namespace {

LoginParams WithRelogin(LoginParams p) {
  p.bAutoReloginOpt = 1;
  return p;
}

// Connection `n` as the peer saw it: the operations it received, in order.
std::vector<int> OpsOn(const std::vector<sim::ReceivedPacket>& all, int connection) {
  std::vector<int> ops;
  for (const auto& p : all)
    if (p.connection == connection) ops.push_back(p.op);
  return ops;
}

TEST_F(SessionE2e, SilentGatewayIsReconnectedAndTheActivePhoneRestored) {
  // The gateway falls silent; the connection the engine opens next finds it
  // talking again.
  StartPeer([](sim::GatewayPeer& peer, const sim::PeerTraffic& t) {
    if (t.kind == sim::PeerTraffic::kOpened && t.connection == 2)
      peer.SetSilence(sim::Silence::kNone);
  });
  LogIn(WithRelogin(Params()));
  Activate(12);
  ASSERT_TRUE(Engine().KeepAliveRunning());
  const std::string oldSession = Engine().RequestCtx().sessionId;
  peer_->SetSilence(sim::Silence::kAll);
  log_.Clear();
  plat::ShiftClock(14s);

  ASSERT_TRUE(WaitState({100, 1}));
  EXPECT_TRUE(log_.WaitReported({100, 1}));
  EXPECT_EQ(FlagText(Engine().Flags()), "111111");
  ASSERT_EQ(peer_->ConnectionCount(), 2);
  // Only the relogin went out on the new connection: no partner
  // authentication, no login, no SetUsingPhone chain.
  const std::vector<sim::ReceivedPacket> all = peer_->Packets();
  EXPECT_EQ(OpsOn(all, 2), std::vector<int>{OP_RELOGIN});
  for (const auto& p : all) {
    if (p.op != OP_RELOGIN) continue;
    EXPECT_EQ(sim::TagValue(p.tags, TAG_SESSION_ID), oldSession);
    EXPECT_EQ(sim::TagValue(p.tags, TAG_ENTRY_ID), "4711");
  }
  EXPECT_TRUE(log_.Lines().empty());  // no EventLogin, no EventSetUsingPhone

  // The phone works at once: the gateway answers a feature request of the
  // restored session on the new connection.
  EXPECT_EQ(Engine().CurrentPhone()->nPosition, 12);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(log_.Features().back().result, 0);
  EXPECT_EQ(log_.WrongPasswords(), 0);
}

TEST_F(SessionE2e, SilenceWithoutAutoReloginIsLeftAlone) {
  LogIn();
  Activate();
  EXPECT_FALSE(Engine().KeepAliveRunning());
  peer_->SetSilence(sim::Silence::kAll);
  plat::ShiftClock(30s);
  std::this_thread::sleep_for(10 * checkInterval_);
  EXPECT_EQ(peer_->ConnectionCount(), 1);
  EXPECT_EQ(Engine().LoginState(), std::make_pair(100, 0));
  EXPECT_TRUE(Engine().Running());
  // Only the read failure ends it.
  peer_->Disconnect();
  EXPECT_TRUE(WaitState({-5, 0}));
  std::this_thread::sleep_for(10 * checkInterval_);
  EXPECT_EQ(peer_->ConnectionCount(), 1);
}

// Real time here: heartbeats every second keep a connection with a three-second
// silence limit alive (a heartbeat may come two seconds late); once they
// stop, the checker reconnects.
TEST_F(SessionE2e, HeartbeatsKeepTheConnectionFromLookingSilent) {
  silence_ = 3s;
  StartPeer([](sim::GatewayPeer& peer, const sim::PeerTraffic& t) {
    if (t.kind == sim::PeerTraffic::kOpened && t.connection == 2)
      peer.SetSilence(sim::Silence::kNone);
  });
  peer_->SetHeartbeat(1);
  LogIn(WithRelogin(Params()));
  std::this_thread::sleep_for(5s);  // longer than the silence limit
  EXPECT_EQ(peer_->ConnectionCount(), 1);
  EXPECT_EQ(Engine().LoginState(), std::make_pair(100, 0));
  peer_->SetSilence(sim::Silence::kAll);
  EXPECT_TRUE(WaitState({100, 1}));
  EXPECT_EQ(peer_->ConnectionCount(), 2);
}

TEST_F(SessionE2e, RefusedReconnectionIsRetriedUntilTheGatewayIsBack) {
  checkInterval_ = 100ms;
  LogIn(WithRelogin(Params()));
  Activate();
  // The lookup now names an address where nothing listens, and the gateway
  // drops the connection.
  peer_->Web()->SetLookupAnswer(200, "GW_IP=" + deadAddress_ + "\n");
  peer_->Disconnect();
  ASSERT_TRUE(WaitState({-5, 0}));
  plat::ShiftClock(14s);

  const std::pair<int, int> refused{-92, plat::net::WSAECONNREFUSED};
  ASSERT_TRUE(log_.WaitEverReported(refused));
  EXPECT_TRUE(Engine().KeepAliveRunning());
  // The host sees the attempt and its failure again and again.
  const auto until = Clock::now() + kWait;
  int failures = 0;
  while (failures < 3 && Clock::now() < until) {
    failures = 0;
    for (const auto& s : log_.States()) failures += s.state == -92;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(failures, 3);
  bool sawSilent = false;
  for (const auto& s : log_.States()) sawSilent |= s.state == -91 && s.detail == 1;
  EXPECT_TRUE(sawSilent);
  EXPECT_EQ(peer_->ConnectionCount(), 1);

  peer_->Web()->ResetLookupAnswer();
  EXPECT_TRUE(WaitState({100, 1}));
  EXPECT_EQ(peer_->ConnectionCount(), 2);
  EXPECT_EQ(FlagText(Engine().Flags()), "111111");
}

TEST_F(SessionE2e, RefusedReloginClosesAndEndsTheChecker) {
  LogIn(WithRelogin(Params()));
  Activate();
  peer_->Refuse(OP_RELOGIN, sim::kResultBadSession);
  plat::ShiftClock(14s);
  ASSERT_TRUE(peer_->WaitForPacket(OP_RELOGIN, kWait));
  EXPECT_TRUE(WaitState({-12, 0}));
  EXPECT_FALSE(Engine().Running());
  EXPECT_EQ(FlagText(Engine().Flags()), "000000");
  const auto until = Clock::now() + kWait;
  while (Engine().KeepAliveRunning() && Clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(Engine().KeepAliveRunning());
  plat::ShiftClock(30s);
  std::this_thread::sleep_for(10 * checkInterval_);
  EXPECT_EQ(peer_->ConnectionCount(), 2);
}

// While nothing changes the notifier repeats the pair at its interval.
TEST_F(SessionE2e, NotifierRepeatsThePairAtItsInterval) {
  for (int seconds : {1, 2}) {
    SCOPED_TRACE(seconds);
    ResetEngine();
    LoginParams p = Params();
    p.nLoginStateNotiSecondOpt = seconds;
    LogIn(p);
    ASSERT_TRUE(log_.WaitReported({100, 0}));
    log_.ClearStates();
    const auto interval = std::chrono::seconds(seconds);
    ASSERT_TRUE(log_.WaitStateCount(3, 3 * interval + kWait));
    const auto reports = log_.States();
    for (std::size_t i = 0; i < reports.size(); ++i) {
      EXPECT_EQ(reports[i].state, 100);
      EXPECT_EQ(reports[i].detail, 0);
      if (i == 0) continue;
      const auto gap = reports[i].at - reports[i - 1].at;
      // Never early; a late wake-up on a loaded machine is not the interval
      // of another setting (the next one is a second longer, the default 5).
      EXPECT_GT(gap, interval - 200ms);
      EXPECT_LT(gap, interval + 2500ms);
    }
  }
}

// The interval is read once when the notifier starts; a Login with 0 ends it.
TEST_F(SessionE2e, NotifierKeepsItsFirstIntervalAndEndsWithZero) {
  LoginParams p = Params();
  p.nLoginStateNotiSecondOpt = 1;
  LogIn(p);
  Engine().CloseConnection();
  log_.Clear();
  p.nLoginStateNotiSecondOpt = 5;
  LogIn(p);
  ASSERT_TRUE(log_.WaitReported({100, 0}));
  log_.ClearStates();
  ASSERT_TRUE(log_.WaitStateCount(2, kWait));
  const auto reports = log_.States();
  EXPECT_LT(reports[1].at - reports[0].at, 4s);  // the first interval (1 s), not the later 5 s

  Engine().CloseConnection();
  log_.Clear();
  p.nLoginStateNotiSecondOpt = 0;
  int detail = 0;
  ASSERT_EQ(Engine().Login(p, &detail), 0);
  EXPECT_FALSE(Engine().NotifierRunning());
  ASSERT_TRUE(log_.WaitLine("Login 0 0"));
  log_.ClearStates();
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(log_.States().empty());
}

}  // namespace
}  // namespace vonaril::e2e
