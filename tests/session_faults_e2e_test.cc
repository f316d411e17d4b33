// A gateway that breaks the stream: the engine ends the connection as a read
// failure, raises nothing for the broken message, and can log in again.
#include "platform/net/socket_error.h"
#include "tests/session_e2e_fixture.h"

namespace vonaril::e2e {
namespace {

TEST_F(SessionE2e, BrokenStreamsEndTheConnectionAndLoginWorksAgain) {
  struct Case {
    const char* name;
    // Breaks the stream: an answer fault on the phone list, or raw bytes
    // pushed into a logged-in session (fault unused then).
    std::optional<sim::Fault> fault;
    std::string push;
    int detail;
  } cases[] = {
      {"closes in the middle of the phone list", sim::Fault::kCloseMidAnswer, "", 0},
      {"closes instead of answering", sim::Fault::kClose, "", 0},
      {"answers with a garbage header", sim::Fault::kGarbage, "", kBrokenStreamDetail},
      {"answers with tags that run past the body", sim::Fault::kTagsPastEnd, "",
       kBrokenStreamDetail},
      {"pushes a garbage header", std::nullopt, sim::kGarbageBytes, kBrokenStreamDetail},
      {"pushes a notice whose tags run past the body", std::nullopt,
       sim::TagsPastEndPacket(OP_CLICKTOSMS_RECV_NOTI, 0), kBrokenStreamDetail},
      {"pushes half a notice and closes", std::nullopt,
       sim::BuildPacket(OP_CLICKTOSMS_RECV_NOTI, 0, {{TAG_RESULT, "0"}, {TAG_MESSAGE, "hello"}})
           .substr(0, 14),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPeer();
    ResetEngine();
    int detail = 0;
    if (c.fault) {
      peer_->SetFault(OP_USERPOS_LIST, *c.fault, 1);
      ASSERT_EQ(Engine().Login(Params(), &detail), 0);
      ASSERT_TRUE(peer_->WaitForPacket(OP_USERPOS_LIST, kWait));
    } else {
      LogIn();
      Activate();
      log_.Clear();
      ASSERT_EQ(peer_->PushRaw(c.push), 1);
      if (c.detail == 0) peer_->Disconnect();
    }
    EXPECT_TRUE(WaitState({-5, c.detail}))
        << Engine().LoginState().first << "," << Engine().LoginState().second;
    EXPECT_FALSE(Engine().Running());
    EXPECT_FALSE(Engine().Flags().loggedIn);
    EXPECT_FALSE(Engine().Flags().partnerAuthenticated);
    EXPECT_TRUE(log_.WaitReported({-5, c.detail}));
    EXPECT_TRUE(log_.Lines().empty()) << log_.Lines().front();
    EXPECT_TRUE(log_.Features().empty());

    // Nothing is left wedged: the next Login runs the whole chain.
    log_.Clear();
    LogIn();
    EXPECT_EQ(log_.Lines().back(), "Login 0 0 [] n=3 @100,0");
    EXPECT_TRUE(Engine().Running());
  }
}

TEST_F(SessionE2e, NoticesWrittenRightBeforeTheEndAreAllDispatchedFirst) {
  // Incoming-call notices in one write, then the connection ends: every one
  // reaches its event, in order, before the connection counts as lost.
  constexpr int kNotices = 20;
  struct Case {
    const char* name;
    bool reset;
    int detail;
  } cases[] = {
      {"closed", false, 0},
      {"reset", true, plat::net::WSAECONNRESET},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPeer();
    ResetEngine();
    LogIn();
    Activate();
    log_.Clear();
    std::string burst;
    for (int i = 0; i < kNotices; ++i)
      burst += sim::BuildPacket(OP_CLICKTOCALL_RECV_NOTI, 0,
                                {{TAG_RESULT, std::to_string(100 + i)},
                                 {TAG_SEND_PHONE, "0701234" + std::to_string(1000 + i)}});
    ASSERT_EQ(peer_->PushRaw(burst), 1);
    if (c.reset) {
      peer_->Reset();
    } else {
      peer_->Disconnect();
    }
    ASSERT_TRUE(WaitState({-5, c.detail}))
        << Engine().LoginState().first << "," << Engine().LoginState().second;
    // The lost state is set behind the last dispatch: all events are in.
    const auto events = log_.Features();
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kNotices));
    for (int i = 0; i < kNotices; ++i) {
      EXPECT_EQ(events[i].op, OP_CLICKTOCALL_RECV_NOTI);
      EXPECT_EQ(events[i].result, 100 + i) << "notice " << i;
    }
    EXPECT_TRUE(log_.WaitReported({-5, c.detail}));
    EXPECT_FALSE(Engine().Running());
  }
}

}  // namespace
}  // namespace vonaril::e2e
