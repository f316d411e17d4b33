// The session's login states and events against the gateway peer: every
// transition the peer can provoke, and the login edge cases that only show
// over real sockets (client login over verified HTTPS, port choice, the
// heartbeat answer's bytes, answers and requests of several packets).
#include <atomic>
#include <set>

#include "platform/net/socket_error.h"
#include "tests/session_e2e_fixture.h"

namespace vonaril::e2e {
namespace {

enum class Stage { kIdle, kLoggedIn, kPhoneActive };

struct Transition {
  const char* name;
  Stage from;
  // kIdle: adjusts the script and the Login arguments before Login. Later
  // stages: acts once the stage is reached (events so far are cleared).
  std::function<void(LoginParams&)> provoke;
  int stepOp;  // rows without an event: the request that shows the step was taken
  std::vector<std::string> events;  // each with the login state seen when it was raised
  std::pair<int, int> state;
  const char* flags;  // partner, logged in, selected, identity, public, local
  bool running;
  int loginRc = 0;
};

TEST_F(SessionE2e, LoginStateTransitions) {
  const std::string refusedSelect =
      "SetUsingPhone 103 " + std::to_string(sim::kResultUnknownPosition) + "   0 000 @100,0";
  const Transition rows[] = {
      {"Idle: Login connects (partner left unanswered)",
       Stage::kIdle,
       [this](LoginParams&) { peer_->SetFault(OP_PARTNER_AUTH, sim::Fault::kNoAnswer); },
       OP_PARTNER_AUTH,
       {},
       {1, 0},
       "000000",
       true},
      {"Idle: Login cannot connect",
       Stage::kIdle,
       [this](LoginParams&) { peer_->Web()->SetLookupAnswer(200, "GW_IP=" + deadAddress_ + "\n"); },
       0,
       {},
       {-1, plat::net::WSAECONNREFUSED},
       "000000",
       false,
       kErrConnectFailed},
      {"Connected: partner accepted (login left unanswered)",
       Stage::kIdle,
       [this](LoginParams&) { peer_->SetFault(OP_LOGIN, sim::Fault::kNoAnswer); },
       OP_LOGIN,
       {},
       {1, 0},
       "100000",
       true},
      {"Connected: partner refused",
       Stage::kIdle,
       [](LoginParams& p) { p.partnerPassword = "wrong"; },
       0,
       {"Login 420 11 [9001] n=0 @1,0"},
       {-12, 0},
       "000000",
       false},
      {"Connected: regular partner with option 11",
       Stage::kIdle,
       [](LoginParams& p) { p.partnerCode = kRegularPartner; },
       0,
       {"Login 420 0 [-901] n=0 @1,0"},
       {-12, 0},
       "000000",
       false},
      {"Partner-authenticated: login refused",
       Stage::kIdle,
       [](LoginParams& p) { p.loginPassword = "wrong"; },
       0,
       {"Login 1 22 [] n=0 @1,0"},
       {-12, 0},
       "000000",
       false},
      {"Partner-authenticated: client login refused with 500",
       Stage::kIdle,
       [this](LoginParams& p) {
         p.nLoginIDType = 0;
         p.loginId = kBob;
         p.loginPassword = kBobPassword;
         peer_->RefuseClientLogin("500");
       },
       0,
       {"Login 1 -100302 [500] n=0 @1,0"},
       {1, 0},
       "100000",
       true},
      {"Partner-authenticated: login succeeded (phone list left unanswered)",
       Stage::kIdle,
       [this](LoginParams&) { peer_->SetFault(OP_USERPOS_LIST, sim::Fault::kNoAnswer); },
       OP_USERPOS_LIST,
       {},
       {100, 0},
       "110000",
       true},
      {"Logged in: phone list refused",
       Stage::kIdle,
       [this](LoginParams&) { peer_->Refuse(OP_USERPOS_LIST, sim::kResultBadSession); },
       0,
       {"Login 104 31 [] n=0 @100,0"},
       {-12, 0},
       "000000",
       false},
      {"Logged in: phone list of three",
       Stage::kIdle,
       [](LoginParams&) {},
       0,
       {"Login 0 0 [] n=3 @100,0"},
       {100, 0},
       "110000",
       true},
      {"Logged in: select succeeded (identity check left unanswered)",
       Stage::kLoggedIn,
       [this](LoginParams&) {
         peer_->SetFault(OP_MACADDR_CHECK, sim::Fault::kNoAnswer);
         Engine().StartUsingPhone(11);
       },
       OP_MACADDR_CHECK,
       {},
       {100, 0},
       "111000",
       true},
      {"Logged in: select refused",
       Stage::kLoggedIn,
       [this](LoginParams&) { Engine().StartUsingPhone(99); },
       0,
       {refusedSelect},
       {100, 0},
       "110000",
       true},
      {"Phone chosen: identity refused",
       Stage::kLoggedIn,
       [this](LoginParams&) {
         peer_->SetIdentities(11, {"FE-FE-FE-FE-FE-FE"});
         Engine().StartUsingPhone(11);
       },
       0,
       {"SetUsingPhone 312 909 07011110001 BASI 7 101 @100,0"},
       {100, 0},
       "111000",
       true},
      {"Phone chosen: identity passed",
       Stage::kLoggedIn,
       [this](LoginParams&) { Engine().StartUsingPhone(11); },
       0,
       {"SetUsingPhone 0 0 07011110001 BASI 7 101 @100,0"},
       {100, 0},
       "111111",
       true},
      {"Phone active: SetUsingPhone again clears the four flags",
       Stage::kPhoneActive,
       [this](LoginParams&) {
         peer_->SetFault(OP_USERPOS_SEL, sim::Fault::kNoAnswer);
         Engine().StartUsingPhone(12);
       },
       OP_USERPOS_SEL,
       {},
       {100, 0},
       "110000",
       true},
      {"Phone active: Logout, then its answer",
       Stage::kPhoneActive,
       [this](LoginParams&) { Engine().Logout(); },
       0,
       {"Logout 0 @200,1"},
       {-12, 0},
       "000000",
       false},
      {"Logged in: logout notice with result 0",
       Stage::kLoggedIn,
       [this](LoginParams&) { peer_->PushLogoutNoti("bye"); },
       0,
       {"LogoutNoti bye @200,2"},
       {-12, 0},
       "000000",
       false},
      {"Phone active: logout notice with another result",
       Stage::kPhoneActive,
       [this](LoginParams&) { peer_->PushLogoutNoti("bye", 3); },
       0,
       {"LogoutNoti bye @100,0"},
       {-12, 0},
       "000000",
       false},
      // A read failure clears only the partner and login flags.
      {"Phone active: gateway closes",
       Stage::kPhoneActive,
       [this](LoginParams&) { peer_->Disconnect(); },
       0,
       {},
       {-5, 0},
       "001111",
       false},
  };
  for (const Transition& row : rows) {
    SCOPED_TRACE(row.name);
    StartPeer();
    ResetEngine();
    LoginParams p = Params();
    std::size_t from = 0;
    if (row.from == Stage::kIdle) {
      row.provoke(p);
      int detail = 0;
      EXPECT_EQ(Engine().Login(p, &detail), row.loginRc);
      if (row.loginRc != 0) {
        EXPECT_EQ(detail, row.state.second);
      }
    } else {
      LogIn(p);
      if (row.from == Stage::kPhoneActive) Activate();
      log_.Clear();
      from = peer_->PacketCount();
      row.provoke(p);
    }
    if (row.stepOp != 0) {
      EXPECT_TRUE(peer_->WaitForPacket(row.stepOp, kWait, from));
    }
    EXPECT_TRUE(WaitState(row.state))
        << Engine().LoginState().first << "," << Engine().LoginState().second;
    EXPECT_TRUE(log_.WaitLines(row.events.size()));
    EXPECT_EQ(log_.Lines(), row.events);
    EXPECT_EQ(FlagText(Engine().Flags()), row.flags);
    EXPECT_EQ(Engine().Running(), row.running);
    // The host hears the pair through the notifier (a failed first Login
    // starts none).
    if (row.loginRc == 0) {
      EXPECT_TRUE(log_.WaitReported(row.state));
    }
    EXPECT_EQ(log_.WrongPasswords(), 0);
  }
}

TEST_F(SessionE2e, PhoneListReachesTheHostInGatewayOrder) {
  LogIn();
  const std::vector<UserPosRow> phones = log_.LoginPhones();
  ASSERT_EQ(phones.size(), 3u);
  const std::pair<int, const char*> want[] = {
      {11, "07011110001"}, {12, "07011110002"}, {13, "07011110003"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(phones[i].nPosition, want[i].first);
    EXPECT_STREQ(phones[i].szPhone, want[i].second);
  }
  EXPECT_EQ(phones[0].nSmsCnt, 7);
  EXPECT_EQ(phones[0].bInternationalCall, 1);
  EXPECT_EQ(phones[2].nPriceCode, 9);
  // The session ID of the login answer carries the later requests.
  auto list = peer_->WaitForPacket(OP_USERPOS_LIST, kWait);
  ASSERT_TRUE(list);
  EXPECT_EQ(sim::TagValue(list->tags, TAG_SESSION_ID), Engine().RequestCtx().sessionId);
}

TEST_F(SessionE2e, ATextCutToItsFieldIsNotedInThePacketLog) {
  const std::string logs = scratch_->path() + "/logs";
  std::filesystem::create_directories(logs);
  ASSERT_TRUE(plat::WriteFileAtomic(
      plat::JoinPath(plat::ExeFolder(), kDebugSettingsFileName),
      "[COMMON]\r\nPKT_LOG_ENABLE=WRITE_PKT_LOG\r\nPKT_LOG_DIR=" + logs + "\r\n", 0600));
  sim::GatewayPhone prefixed = MakePhone(14, "07011110004", 2);
  prefixed.ld_saupja = "00700";  // one byte more than the field keeps
  peer_->AddPhone(kAlice, prefixed);
  LogIn();
  EXPECT_STREQ(log_.LoginPhones().at(3).szLdSaupja, "0070");
  ResetEngine();  // the log is complete once the engine has gone
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(logs))
    ASSERT_TRUE(plat::ReadFile(entry.path().string(), text));
  // On its own line, right behind the packet it was read from.
  const std::size_t answer = text.find("<- [104:OP_USERPOS_LIST");
  ASSERT_NE(answer, std::string::npos) << text;
  const std::size_t next = text.find("\r\n[", answer);
  ASSERT_NE(next, std::string::npos) << text;
  EXPECT_EQ(text.find(" !! [104:OP_USERPOS_LIST] cut TAG_LD_SAUPJA (szLdSaupja, row 4): 5 bytes, "
                      "kept 4",
                      next),
            next + 16)
      << text;
  EXPECT_EQ(text.find("cut TAG_PHONE"), std::string::npos);  // what fits is not noted
}

// The HTTPS client login of ID types 0 and 3 trusts only what the settings
// name: with the peer's CA the token replaces the password; without it the
// system store does not know the test authority and the transfer fails.
TEST_F(SessionE2e, ClientLoginVerifiesTheServerAndSendsTheToken) {
  struct Case {
    const char* name;
    int idType;
    bool trustPeer;
    const char* eventPrefix;
  } cases[] = {
      {"id type 0 with the peer's CA", 0, true, "Login 0 0 [] n=3"},
      {"id type 3 with the peer's CA", 3, true, "Login 0 0 [] n=3"},
      {"system store only", 0, false, "Login 1 -100301 ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPeer();
    ResetEngine();
    sim::GatewayAccount bob;
    bob.id = kBob;
    bob.id_type = c.idType;
    bob.password = kBobPassword;
    bob.token = kBobToken;
    peer_->AddAccount(bob);
    WriteSettings(c.trustPeer ? peer_->CaFile() : "");
    LoginParams p = Params();
    p.nLoginIDType = c.idType;
    p.loginId = kBob;
    p.loginPassword = kBobPassword;
    int detail = 0;
    ASSERT_EQ(Engine().Login(p, &detail), 0);
    ASSERT_TRUE(log_.WaitLine("Login "));
    EXPECT_EQ(log_.Lines().front().rfind(c.eventPrefix, 0), 0u) << log_.Lines().front();
    std::vector<sim::ReceivedPacket> logins = PacketsOf(OP_LOGIN);
    if (c.trustPeer) {
      ASSERT_EQ(logins.size(), 1u);
      EXPECT_EQ(sim::TagValue(logins[0].tags, TAG_PASSWORD), kBobToken);
      EXPECT_EQ(sim::TagValue(logins[0].tags, TAG_USERID_TYPE), std::to_string(c.idType));
    } else {
      EXPECT_TRUE(logins.empty());  // the password never goes out instead
      EXPECT_NE(log_.Lines().front(), "Login 1 -100301 [0] n=0 @1,0");
      EXPECT_TRUE(Engine().Running());
    }
  }
}

TEST_F(SessionE2e, ConnectOptionChoosesThePortAndRegularPartnersNeedTwelve) {
  struct Case {
    const char* name;
    const char* partner;
    int connectOpt;
    const char* event;
  } cases[] = {
      {"library partner, option 11", kLibraryPartner, 11, "Login 0 0 [] n=3 @100,0"},
      {"regular partner, option 11", kRegularPartner, 11, "Login 420 0 [-901] n=0 @1,0"},
      {"regular partner, option 12", kRegularPartner, 12, "Login 0 0 [] n=3 @100,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPeer();
    ResetEngine();
    LoginParams p = Params();
    p.partnerCode = c.partner;
    p.nConnectOpt = c.connectOpt;
    int detail = 0;
    ASSERT_EQ(Engine().Login(p, &detail), 0);
    ASSERT_TRUE(log_.WaitLine("Login "));
    EXPECT_EQ(log_.Lines().front(), c.event);
    if (c.connectOpt == 11) {
      EXPECT_EQ(Engine().LastPort(), 9326);
    } else {
      EXPECT_GE(Engine().LastPort(), 9326);
      EXPECT_LE(Engine().LastPort(), 9332);
    }
    if (std::string(c.partner) == kRegularPartner && c.connectOpt == 11) {
      EXPECT_EQ(plat::AnsiToUtf8(log_.LoginMessage()),
                "라이브러리 연동 인증이 정식 인증 상태임으로 Login() 함수 호출 시 12를 사용해야 "
                "합니다.");
      EXPECT_TRUE(PacketsOf(OP_LOGIN).empty());
    }
  }
}

TEST_F(SessionE2e, HeartbeatIsAnsweredWithTenExactBytes) {
  LogIn();
  Activate();
  log_.Clear();
  const std::size_t from = peer_->PacketCount();
  const int before = CZavAdiSession::HeartbeatCount();
  // Another body length is no heartbeat: dispatched, not answered. The true
  // heartbeat behind it is, so its answer shows that nothing came before it.
  ASSERT_EQ(peer_->PushRaw(sim::HeartbeatPacket("0010010001")), 1);
  ASSERT_EQ(peer_->PushRaw(sim::HeartbeatPacket()), 1);
  auto answer = peer_->WaitForPacket(OP_HEARTBEAT, kWait, from);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->raw, "0030000000");
  EXPECT_EQ(answer->seq, 0);
  ASSERT_TRUE(Drain());
  EXPECT_EQ(PacketsOf(OP_HEARTBEAT).size(), 1u);
  // Both raise EventHeartBeat with the process-wide count.
  ASSERT_TRUE(log_.WaitLines(2));
  EXPECT_EQ(log_.Lines()[0].rfind("HeartBeat", 0), 0u);
  EXPECT_EQ(CZavAdiSession::HeartbeatCount(), before + 2);
  EXPECT_EQ(log_.LastHeartbeatSeq(), before + 2);
}

// An answer longer than the gateway's packet limit comes as continuation
// packets; the phone list is one message and one EventLogin.
TEST_F(SessionE2e, PhoneListInThreeContinuationPacketsRaisesOneEvent) {
  std::atomic<int> listPackets{0};
  StartPeer([&](sim::GatewayPeer&, const sim::PeerTraffic& t) {
    if (t.kind == sim::PeerTraffic::kSent && t.bytes.substr(0, 3) == "104") ++listPackets;
  });
  peer_->SetMaxAnswerBody(sim::kMinAnswerBody);
  constexpr int kPhones = 15;
  for (int i = 0; i < kPhones; ++i) {
    sim::GatewayPhone ph = MakePhone(100 + i, "0702000" + std::to_string(1000 + i), 1);
    ph.name = std::string(30, static_cast<char>('a' + i));
    ph.url_civil = "http://civil.example/" + std::to_string(i);
    peer_->AddPhone("carol", ph);
  }
  sim::GatewayAccount carol;
  carol.id = "carol";
  carol.password = "carol-pw";
  peer_->AddAccount(carol);
  LoginParams p = Params();
  p.loginId = "carol";
  p.loginPassword = "carol-pw";
  LogIn(p);
  EXPECT_EQ(listPackets.load(), 3);
  ASSERT_TRUE(Drain());
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Login 0 0 [] n=" + std::to_string(kPhones) + " @100,0");
  const std::vector<UserPosRow> phones = log_.LoginPhones();
  ASSERT_EQ(phones.size(), static_cast<std::size_t>(kPhones));
  for (int i = 0; i < kPhones; ++i) {
    EXPECT_EQ(phones[i].nPosition, 100 + i);
    EXPECT_EQ(std::string(phones[i].szUserPosName), std::string(30, static_cast<char>('a' + i)));
  }
}

// A multi-item request goes out one packet per item under one sequence
// number; its event is raised once, after the third answer, with all three.
TEST_F(SessionE2e, RequestOfThreePacketsRaisesOneEventAfterTheLastAnswer) {
  LogIn();
  Activate();
  const std::size_t from = peer_->PacketCount();
  const std::string numbers[] = {"0101110001", "0101110002", "0101110003"};
  Context ctx = Engine().RequestCtx();
  RequestResult r = Engine().Sender().SendBarrPhoneDel(ctx.ctx(), numbers);
  ASSERT_EQ(r.nErr, 0);
  EXPECT_EQ(r.nPackets, 3);
  ASSERT_TRUE(log_.WaitFeature(OP_CALLCONFIG_BARRPHONE_DEL));
  ASSERT_TRUE(Drain());
  std::set<int> seqs;
  int sent = 0;
  const std::vector<sim::ReceivedPacket> all = peer_->Packets();
  for (std::size_t i = from; i < all.size(); ++i) {
    if (all[i].op != OP_CALLCONFIG_BARRPHONE_DEL) continue;
    ++sent;
    seqs.insert(all[i].seq);
  }
  EXPECT_EQ(sent, 3);
  EXPECT_EQ(seqs.size(), 1u);
  int events = 0;
  for (const auto& f : log_.Features()) {
    if (f.op != OP_CALLCONFIG_BARRPHONE_DEL) continue;
    ++events;
    EXPECT_EQ(f.items, 3);
    EXPECT_EQ(f.seq, *seqs.begin());
  }
  EXPECT_EQ(events, 1);
}

}  // namespace
}  // namespace vonaril::e2e
