/*
 * Runs a GatewayPeer inside the test process and talks to it over real loopback sockets, checking
 * both what a client receives and what the peer records. The fixture scripts a partner, two
 * accounts and three phones before Start(); tests then send requests through RawClient and read
 * the answers as typed records. Requests build on one another: partner authentication opens a
 * connection for login, and the session id from the login answer goes into the requests after it.
 * Scripts, faults and silence are set on the running peer and last until cleared or used up, so
 * their order within a test matters. The peer works on its own threads, so tests wait for recorded
 * packets or connection counts before relying on them.
 */
#include "sim/gateway/gateway_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/http/http_client.h"
#include "protocol/codes.h"
#include "protocol/records.h"
#include "sim/gateway/raw_client.h"
#include "sim/web/loopback.h"

namespace sim {
namespace {

using namespace vonaril;
using namespace std::chrono_literals;

// Waits for something that must not come take short times of their own, because a passing run sits
// those out in full.
constexpr auto kWait = 20s;  // upper bound of a wait for what must come: a hang guard only

// The phone's allowed identity is just the part before the first semicolon, so an identity check
// that compared the whole strings would refuse this PC.
constexpr char kMac[] = "00-1A-2B-3C-4D-5E;HDS_    1A2B;";

// Fields not set here keep their defaults; in particular the empty identity list lets any PC pass
// the identity check.
GatewayPhone Phone(int position, std::string number) {
  GatewayPhone p;
  p.position = position;
  p.phone = std::move(number);
  p.name = "line " + std::to_string(position);
  return p;
}

// gtest builds a new fixture object for each test, so scripts, sessions and recorded packets do
// not carry over from one test to the next.
class GatewayPeerTest : public ::testing::Test {
 protected:
  // Everything is scripted before Start(), so no client can meet a half-filled peer. If the final
  // assertion fails, gtest skips the test body.
  void SetUp() override {
    // The status differs from the default "0000", so reading "0001" back shows that it came from
    // this partner.
    peer_.AddPartner({"P100", "partnerpw", "0001", "library partner"});
    GatewayAccount user;
    user.id = "alice";
    user.id_type = 1;
    user.password = "alicepw";
    peer_.AddAccount(user);
    // Password and token differ so that a test can tell which of the two a login step checks. The
    // password mixes capitals, a space and punctuation to exercise percent-decoding in the client
    // login.
    GatewayAccount tokenUser;
    tokenUser.id = "bob";
    tokenUser.id_type = 0;
    tokenUser.password = "Bo b1!";
    tokenUser.token = "TOKEN-BOB";
    peer_.AddAccount(tokenUser);
    // Every field is moved off its default, so a tag lost on the way to the client shows up as a
    // wrong value in the list or select answer.
    GatewayPhone first = Phone(11, "07011110001");
    first.price_code = 3;
    first.use_civil_url = true;
    first.civilities = "civ";
    first.url_civil = "http://civil/";
    first.call_log_server_save = true;
    first.sms_cnt = 42;
    first.sendsms_save = true;
    first.init_page = true;
    first.international_call = true;
    // Five characters, one more than the client's record keeps, so the phone list test also sees
    // the value being cut.
    first.ld_saupja = "00700";
    first.use_key_number = true;
    first.use_carrier = true;
    first.permit_cid = true;
    first.keyphone_ext_num = "1234";
    first.event_expire_noti = true;
    first.user_status = 5;
    first.identities = {"00-1A-2B-3C-4D-5E"};
    peer_.AddPhone("alice", first);
    // These two keep the defaults and follow position 11 in the order added, which the tests rely
    // on when they index rows.
    peer_.AddPhone("alice", Phone(12, "07011110002"));
    peer_.AddPhone("alice", Phone(13, "07011110003"));
    ASSERT_TRUE(peer_.Start());
  }

  bool Connect(RawClient& c, int port = kGatewayFirstPort) { return c.Connect(address_, port); }

  // Takes the next message as the answer without comparing op or sequence number. A push or
  // heartbeat arriving in between would be mistaken for it, so use this only while none is due.
  RawClient::Message Ask(RawClient& c, int op, int seq, const WireTags& tags) {
    c.Send(op, seq, tags);
    return c.Receive();
  }

  // Partner authentication and login as alice; returns the session id.
  std::string LogIn(RawClient& c) {
    // This must come first on the connection: a login before it is refused with
    // kResultNoPartnerAuth.
    auto pa = Ask(
        c, OP_PARTNER_AUTH, 1,
        {{TAG_PARTNER_CODE, "P100"}, {TAG_PARTNER_PASSWORD, "partnerpw"}, {TAG_MAC_ADDR, kMac}});
    EXPECT_TRUE(pa.ok);
    auto login = Ask(c, OP_LOGIN, 2, LoginTags("alice", "alicepw", 1));
    const auto* r = login.As<LoginRecord>();
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value. Without a record the caller gets an empty id.
    EXPECT_TRUE(r && r->nResult == 0);
    return r ? r->szSessionId : "";
  }

  // For id types 1 and 2 pw is the account's password; for 0 and 3 it has to be the token from the
  // HTTPS client login.
  static WireTags LoginTags(const std::string& id, const std::string& pw, int type) {
    return {{TAG_USER_ID, id},
            {TAG_PASSWORD, pw},
            {TAG_USERID_TYPE, std::to_string(type)},
            {TAG_FORCED_LOGIN, "N"},
            {TAG_INTERNAL_IP_ADDR, "10.1.2.3"},
            {TAG_PACKET_VERSION, "001.001-SOL"}};
  }

  // Must stay declared before peer_, which is constructed from it; members are initialised in
  // declaration order.
  const std::string address_ = PerProcessLoopback(0);
  GatewayPeer peer_{address_};
};

// Takes one client through a whole session, from partner authentication to a request made after
// logout, then compares the peer's record with what was sent.
TEST_F(GatewayPeerTest, LoginChainAndActivationOnEveryPort) {
  for (int port = kGatewayFirstPort; port < kGatewayFirstPort + kGatewayPortCount; ++port) {
    // The probe goes out of scope at the end of each turn, so the wait below counts accepted
    // connections, not open ones.
    RawClient probe;
    EXPECT_TRUE(Connect(probe, port)) << port;
  }
  // The acceptor serves all ports from one loop, so it may take the next
  // connection before the last probes: let it number those first.
  ASSERT_TRUE(peer_.WaitForConnections(kGatewayPortCount, kWait));
  RawClient c;
  // The fifth of the ports 9326..9332, so the whole chain is shown to work away from the first
  // port.
  ASSERT_TRUE(Connect(c, 9330));
  auto pa =
      Ask(c, OP_PARTNER_AUTH, 1,
          {{TAG_PARTNER_CODE, "P100"}, {TAG_PARTNER_PASSWORD, "partnerpw"}, {TAG_MAC_ADDR, kMac}});
  ASSERT_TRUE(pa.ok);
  EXPECT_EQ(pa.header.nSeqNo, 1);
  const auto* par = pa.As<PartnerAuthRecord>();
  ASSERT_NE(par, nullptr);
  EXPECT_EQ(par->nResult, 0);
  EXPECT_STREQ(par->szPartnerResult, "0001");

  // Send returns the bytes it wrote; they are kept for the comparison with the recorded packet at
  // the end.
  const std::string sentLogin = c.Send(OP_LOGIN, 2, LoginTags("alice", "alicepw", 1));
  auto login = c.Receive();
  const auto* lr = login.As<LoginRecord>();
  ASSERT_NE(lr, nullptr);
  EXPECT_EQ(login.header.nSeqNo, 2);
  EXPECT_EQ(lr->nResult, 0);
  EXPECT_EQ(std::strlen(lr->szSessionId), 32u);
  // The account was scripted without these values, so the peer has to make them up at this first
  // login.
  EXPECT_GT(lr->nEntryId, 0);
  EXPECT_NE(lr->szAppUid[0], 0);
  EXPECT_NE(lr->szAppSid[0], 0);
  EXPECT_NE(lr->szAppKey[0], 0);
  EXPECT_EQ(std::strlen(lr->szAppDid), 10u);
  EXPECT_EQ(std::strlen(lr->szOperatorDid), 10u);
  const std::string sid = lr->szSessionId;

  auto list = Ask(c, OP_USERPOS_LIST, 3, {{TAG_SESSION_ID, sid}});
  const auto* ul = list.As<UserPosListRecord>();
  ASSERT_NE(ul, nullptr);
  EXPECT_EQ(ul->nResult, 0);
  EXPECT_EQ(ul->nDataNum, 3);
  // Fatal, because rows 0 to 2 are indexed below. The announced count and the parsed rows are
  // checked apart, since one could be right without the other.
  ASSERT_EQ(ul->rows.size(), 3u);
  const UserPosRow& row = ul->rows[0];
  EXPECT_EQ(row.nPosition, 11);
  EXPECT_STREQ(row.szUserPosName, "line 11");
  EXPECT_STREQ(row.szPhone, "07011110001");
  EXPECT_EQ(row.nPriceCode, 3);
  EXPECT_EQ(row.bUseCivilUrl, 1);
  EXPECT_STREQ(row.szCivilities, "civ");
  EXPECT_STREQ(row.szUrlCivil, "http://civil/");
  EXPECT_EQ(row.bCallLogServerSave, 1);
  EXPECT_EQ(row.nSmsCnt, 42);
  // Seven flags of 0 or 1 are added up, so a single lost flag gives 6.
  EXPECT_EQ(row.bSendSmsSave + row.bInitPage + row.bInternationalCall + row.bUseKeyNumber +
                row.bUseCarrier + row.bPermitCid + row.bEventExpireNoti,
            7);
  EXPECT_STREQ(row.szLdSaupja, "0070");  // cut to the record's width
  EXPECT_STREQ(row.szKeyphoneExtNum, "1234");
  EXPECT_EQ(ul->rows[2].nPosition, 13);
  // The second phone has this flag off, which shows that values of the first row do not leak into
  // the next.
  EXPECT_EQ(ul->rows[1].bPermitCid, 0);

  auto sel = Ask(c, OP_USERPOS_SEL, 4, {{TAG_SESSION_ID, sid}, {TAG_POSITION_CODE, "11"}});
  const auto* sr = sel.As<UserPosSelRecord>();
  ASSERT_NE(sr, nullptr);
  EXPECT_EQ(sr->nResult, 0);
  EXPECT_EQ(sr->nPosition, 11);
  // The scripted status, not the default of 1.
  EXPECT_EQ(sr->nUserStatus, 5);

  auto member = Ask(c, OP_PARTNER_MEMBER_SET, 5,
                    {{TAG_SESSION_ID, sid}, {TAG_POSITION_CODE, "11"}, {TAG_PARTNER_CODE, "P100"}});
  ASSERT_NE(member.As<ResultPosRecord>(), nullptr);
  EXPECT_EQ(member.As<ResultPosRecord>()->nResult, 0);

  auto mac = Ask(c, OP_MACADDR_CHECK, 6,
                 {{TAG_SESSION_ID, sid}, {TAG_POSITION_CODE, "11"}, {TAG_MAC_ADDR, kMac}});
  ASSERT_NE(mac.As<MacAddrCheckRecord>(), nullptr);
  EXPECT_EQ(mac.As<MacAddrCheckRecord>()->nMacAuthResult, 0);

  // No public address was scripted, so the peer reports the one it sees the client coming from.
  auto ip = Ask(c, OP_PUBLICIP_GET, 7, {{TAG_SESSION_ID, sid}});
  ASSERT_NE(ip.As<PublicIpRecord>(), nullptr);
  EXPECT_STREQ(ip.As<PublicIpRecord>()->szIpAddr, "127.0.0.1");  // the client's source address

  auto local = Ask(c, OP_LOCALIP_SET, 8,
                   {{TAG_SESSION_ID, sid},
                    {TAG_POSITION_CODE, "11"},
                    {TAG_IP_ADDR, "127.0.0.1"},
                    {TAG_INTERNAL_IP_ADDR, "10.1.2.3"}});
  ASSERT_NE(local.As<ResultPosRecord>(), nullptr);
  // The position is echoed from the request.
  EXPECT_EQ(local.As<ResultPosRecord>()->nPosition, 11);

  // OP_CLIENT_READY goes under 000 and gets no answer.
  c.Send(OP_CLIENT_READY, 0, {{TAG_SESSION_ID, sid}, {TAG_LAST_SMS_TIME, "20240101000000"}});
  EXPECT_FALSE(c.Receive(300ms).ok);

  auto logout = Ask(c, OP_LOGOUT, 9, {{TAG_SESSION_ID, sid}, {TAG_APP_UID, lr->szAppUid}});
  ASSERT_NE(logout.As<ResultRecord>(), nullptr);
  EXPECT_EQ(logout.As<ResultRecord>()->nResult, 0);
  // The connection is still open and partner-authenticated; it is the logout that makes the id
  // unknown.
  auto after = Ask(c, OP_USERPOS_LIST, 10, {{TAG_SESSION_ID, sid}});
  EXPECT_EQ(after.As<UserPosListRecord>()->nResult, kResultBadSession);

  // What came in is recorded byte for byte, with its tags.
  auto rec = peer_.WaitForPacket(OP_LOGIN, kWait);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->raw, sentLogin);
  EXPECT_EQ(rec->seq, 2);
  EXPECT_EQ(rec->connection, peer_.WaitForPacket(OP_PARTNER_AUTH, kWait)->connection);
  // Seven probes and the client make 8.
  EXPECT_EQ(peer_.ConnectionCount(), kGatewayPortCount + 1);
  EXPECT_EQ(TagValue(rec->tags, TAG_PACKET_VERSION), "001.001-SOL");
  auto ready = peer_.WaitForPacket(OP_CLIENT_READY, kWait);
  ASSERT_TRUE(ready);
  EXPECT_EQ(TagValue(ready->tags, TAG_LAST_SMS_TIME), "20240101000000");
}

// Each case runs the chain partner auth, login, phone list, select, identity
// check, and reports the first step that did not pass.
TEST_F(GatewayPeerTest, RefusalsEndTheChainAtTheirStep) {
  // Op 0 stands for a chain that passed every step.
  struct Step {
    int op;
    int result;
  };
  // The cases are initialised by position and expected comes last, so each must spell out the
  // fields before it, even where they equal the defaults.
  struct Case {
    const char* name;
    // Left empty where the peer's own checks do the refusing; the loop tests it before calling.
    std::function<void(GatewayPeer&)> script;
    std::string partnerPassword = "partnerpw";
    std::string password = "alicepw";
    int idType = 1;
    std::string user = "alice";
    Step expected;
  };
  // The scripted results 420, 1, 104 and 103 are not among the peer's own kResult* values, so
  // seeing one proves that it came from Refuse().
  const Case cases[] = {
      {"wrong partner password",
       {},
       "nope",
       "alicepw",
       1,
       "alice",
       {OP_PARTNER_AUTH, kResultBadPartner}},
      {"scripted partner refusal",
       [](GatewayPeer& p) { p.Refuse(OP_PARTNER_AUTH, 420); },
       "partnerpw",
       "alicepw",
       1,
       "alice",
       {OP_PARTNER_AUTH, 420}},
      {"unknown user", {}, "partnerpw", "alicepw", 1, "carol", {OP_LOGIN, kResultUnknownUser}},
      {"wrong password", {}, "partnerpw", "x", 1, "alice", {OP_LOGIN, kResultBadPassword}},
      {"wrong id type", {}, "partnerpw", "alicepw", 2, "alice", {OP_LOGIN, kResultBadIdType}},
      {"scripted login refusal of 1",
       [](GatewayPeer& p) { p.Refuse(OP_LOGIN, 1); },
       "partnerpw",
       "alicepw",
       1,
       "alice",
       {OP_LOGIN, 1}},
      {"phone list refused",
       [](GatewayPeer& p) { p.Refuse(OP_USERPOS_LIST, 104); },
       "partnerpw",
       "alicepw",
       1,
       "alice",
       {OP_USERPOS_LIST, 104}},
      {"select refused",
       [](GatewayPeer& p) { p.Refuse(OP_USERPOS_SEL, 103); },
       "partnerpw",
       "alicepw",
       1,
       "alice",
       {OP_USERPOS_SEL, 103}},
      {"identity not allowed",
       [](GatewayPeer& p) { p.SetIdentities(11, {"AA-AA-AA-AA-AA-AA"}); },
       "partnerpw",
       "alicepw",
       1,
       "alice",
       {OP_MACADDR_CHECK, -1}},
      {"nothing refused", {}, "partnerpw", "alicepw", 1, "alice", {0, 0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    peer_.ClearScripts();
    // ClearScripts drops refusals, faults and answer scripts but not phone data, so the identity
    // list that one case changes is put back here.
    peer_.SetIdentities(11, {"00-1A-2B-3C-4D-5E"});
    if (k.script) k.script(peer_);
    RawClient c;
    ASSERT_TRUE(Connect(c));
    Step got{0, 0};
    auto pa = Ask(c, OP_PARTNER_AUTH, 1,
                  {{TAG_PARTNER_CODE, "P100"},
                   {TAG_PARTNER_PASSWORD, k.partnerPassword},
                   {TAG_MAC_ADDR, kMac}});
    ASSERT_TRUE(pa.ok);
    std::string sid;
    if (pa.As<PartnerAuthRecord>()->nResult != 0) {
      got = {OP_PARTNER_AUTH, pa.As<PartnerAuthRecord>()->nResult};
    } else {
      // Skipped after a refused partner: the login would then be refused as well and would
      // overwrite the step that failed first.
      auto login = Ask(c, OP_LOGIN, 2, LoginTags(k.user, k.password, k.idType));
      ASSERT_TRUE(login.ok);
      if (login.As<LoginRecord>()->nResult != 0) got = {OP_LOGIN, login.As<LoginRecord>()->nResult};
      // Empty or useless after a refused login, which does no harm because the steps below run
      // only while got.op is 0.
      sid = login.As<LoginRecord>()->szSessionId;
    }
    if (got.op == 0) {
      auto list = Ask(c, OP_USERPOS_LIST, 3, {{TAG_SESSION_ID, sid}});
      if (list.As<UserPosListRecord>()->nResult != 0)
        got = {OP_USERPOS_LIST, list.As<UserPosListRecord>()->nResult};
    }
    if (got.op == 0) {
      auto sel = Ask(c, OP_USERPOS_SEL, 4, {{TAG_SESSION_ID, sid}, {TAG_POSITION_CODE, "11"}});
      if (sel.As<UserPosSelRecord>()->nResult != 0)
        got = {OP_USERPOS_SEL, sel.As<UserPosSelRecord>()->nResult};
    }
    if (got.op == 0) {
      auto mac = Ask(c, OP_MACADDR_CHECK, 5,
                     {{TAG_SESSION_ID, sid}, {TAG_POSITION_CODE, "11"}, {TAG_MAC_ADDR, kMac}});
      const auto* r = mac.As<MacAddrCheckRecord>();
      ASSERT_NE(r, nullptr);
      // The request can succeed while the PC is turned away: nResult is 0 and nMacAuthResult is
      // not. That outcome is noted as -1, so the "identity not allowed" case does not depend on
      // the exact value.
      if (r->nResult != 0)
        got = {OP_MACADDR_CHECK, r->nResult};
      else if (r->nMacAuthResult != 0)
        got = {OP_MACADDR_CHECK, -1};
    }
    EXPECT_EQ(got.op, k.expected.op);
    EXPECT_EQ(got.result, k.expected.result);
  }

  // A refusal for a number of times lasts that long.
  peer_.ClearScripts();
  peer_.Refuse(OP_PARTNER_AUTH, 55, 2);
  RawClient c;
  ASSERT_TRUE(Connect(c));
  // The count of 2 is used up by the first two requests and the third is checked normally. All
  // three share one connection, so a refused partner may try again without reconnecting.
  for (int expected : {55, 55, 0}) {
    auto pa = Ask(c, OP_PARTNER_AUTH, 1,
                  {{TAG_PARTNER_CODE, "P100"}, {TAG_PARTNER_PASSWORD, "partnerpw"}});
    EXPECT_EQ(pa.As<PartnerAuthRecord>()->nResult, expected);
  }
}

// Shows that a session id counts only on the connection that logged in, then covers the default
// answers and a scripted list answer.
TEST_F(GatewayPeerTest, RequestsNeedThePartnerAndTheSessionOfTheirConnection) {
  RawClient other, c;
  ASSERT_TRUE(Connect(other));
  // Login before partner authentication.
  auto early = Ask(other, OP_LOGIN, 1, LoginTags("alice", "alicepw", 1));
  EXPECT_EQ(early.As<LoginRecord>()->nResult, kResultNoPartnerAuth);

  ASSERT_TRUE(Connect(c));
  const std::string sid = LogIn(c);
  // Another connection may not use that session id, nor a made-up one.
  auto stolen = Ask(other, OP_VMS_LIST, 2, {{TAG_SESSION_ID, sid}, {TAG_POSITION_CODE, "11"}});
  EXPECT_EQ(stolen.As<VmsListRecord>()->nResult, kResultBadSession);
  auto madeUp = Ask(c, OP_VMS_LIST, 3, {{TAG_SESSION_ID, "GW000000X"}, {TAG_POSITION_CODE, "11"}});
  EXPECT_EQ(madeUp.As<VmsListRecord>()->nResult, kResultBadSession);

  // Feature requests get result 0 and their record's tags, echoing the request.
  auto add = Ask(c, OP_CALLCONFIG_BARRPHONE_ADD, 4,
                 {{TAG_SESSION_ID, sid},
                  {TAG_POSITION_CODE, "11"},
                  {TAG_PHONE, "0212345678"},
                  {TAG_BARR_MEMO, "spam"}});
  const auto* br = add.As<BarrPhoneAddRecord>();
  ASSERT_NE(br, nullptr);
  EXPECT_EQ(br->nResult, 0);
  EXPECT_EQ(br->nPosition, 11);
  EXPECT_STREQ(br->szPhone, "0212345678");
  EXPECT_STREQ(br->szBarrMemo, "spam");
  auto check = Ask(c, OP_CLICKTOSMS_CHECK, 5,
                   {{TAG_SESSION_ID, sid}, {TAG_POSITION_CODE, "11"}, {TAG_SMS_CNT, "2"}});
  const auto* cr = check.As<SmsCheckRecord>();
  ASSERT_NE(cr, nullptr);
  EXPECT_EQ(cr->nCheckResult, 0);
  // The limit has to exceed the 2 messages asked about.
  EXPECT_GT(cr->nSmsLimitCntPerMonth, 2);
  // The same length as the send times scripted below, such as 20240102030405.
  EXPECT_EQ(std::strlen(cr->szServerTime), 14u);

  // A scripted list answer.
  peer_.ScriptAnswer(
      OP_VMS_LIST,
      {{{TAG_RESULT, "0"}},
       std::vector<WireTags>{{{TAG_SEND_TIME, "20240102030405"}, {TAG_SEND_PHONE, "0101"}},
                             {{TAG_SEND_TIME, "20240102030406"}, {TAG_PLAY_TIME, "9"}}}});
  auto vms = Ask(c, OP_VMS_LIST, 6,
                 {{TAG_SESSION_ID, sid}, {TAG_POSITION_CODE, "11"}, {TAG_UPDATE_TIME, ""}});
  const auto* vr = vms.As<VmsListRecord>();
  ASSERT_NE(vr, nullptr);
  // The script gives no count; the 2 follows from its two rows.
  EXPECT_EQ(vr->nDataNum, 2);
  ASSERT_EQ(vr->rows.size(), 2u);
  // Each row begins at its TAG_SEND_TIME, so the phone belongs to the first row and the play time
  // to the second.
  EXPECT_STREQ(vr->rows[0].szSendPhone, "0101");
  EXPECT_EQ(vr->rows[1].nPlayTime, 9);
}

// The client is dropped without a logout, and the session must outlive its connection. Relogin
// needs both the session id and the entry id.
TEST_F(GatewayPeerTest, ReloginOnANewConnectionRestoresTheSession) {
  std::string sid;
  int entry = 0;
  {
    RawClient c;
    ASSERT_TRUE(Connect(c));
    c.Send(OP_PARTNER_AUTH, 1, {{TAG_PARTNER_CODE, "P100"}, {TAG_PARTNER_PASSWORD, "partnerpw"}});
    ASSERT_TRUE(c.Receive().ok);
    auto login = Ask(c, OP_LOGIN, 2, LoginTags("alice", "alicepw", 1));
    sid = login.As<LoginRecord>()->szSessionId;
    entry = login.As<LoginRecord>()->nEntryId;
  }
  RawClient again;
  // A different port from the first connection, since sessions are not bound to one.
  ASSERT_TRUE(Connect(again, 9332));
  // The right session id with an entry id one too high is refused, and the connection stays usable
  // for the second try.
  auto bad =
      Ask(again, OP_RELOGIN, 7, {{TAG_SESSION_ID, sid}, {TAG_ENTRY_ID, std::to_string(entry + 1)}});
  EXPECT_EQ(bad.As<ReloginRecord>()->nResult, kResultBadSession);
  // No partner authentication was sent on this connection; relogin works without it.
  auto ok =
      Ask(again, OP_RELOGIN, 8, {{TAG_SESSION_ID, sid}, {TAG_ENTRY_ID, std::to_string(entry)}});
  const auto* rr = ok.As<ReloginRecord>();
  ASSERT_NE(rr, nullptr);
  EXPECT_EQ(rr->nResult, 0);
  // Relogin reports "0000" here, not the status "0001" that partner authentication returns for
  // this partner.
  EXPECT_STREQ(rr->szPartnerResult, "0000");
  EXPECT_EQ(rr->szSessionId, sid);
  // Three rows show that the session is tied to alice's phones again.
  auto list = Ask(again, OP_USERPOS_LIST, 9, {{TAG_SESSION_ID, sid}});
  EXPECT_EQ(list.As<UserPosListRecord>()->rows.size(), 3u);
}

TEST_F(GatewayPeerTest, HeartbeatBytesAndTheirReply) {
  RawClient c;
  ASSERT_TRUE(Connect(c));
  // A TCP connect can complete before the acceptor has taken the connection, so this makes sure
  // that the peer knows it before the beats start.
  ASSERT_TRUE(peer_.WaitForConnections(1, kWait));
  peer_.SetHeartbeat(1);
  auto beat = c.Receive(kWait);
  ASSERT_TRUE(beat.ok);
  EXPECT_EQ(beat.header.nOpCode, OP_HEARTBEAT);
  EXPECT_EQ(beat.header.nSeqNo, 0);
  // Op 003, sequence 000 and body length 0007 make a header of 10 bytes; with the 7 body bytes
  // that is 17.
  EXPECT_EQ(c.raw().substr(0, 17),
            "0030000007"
            "0010010");
  // The client's reply is a bare header with body length 0000.
  c.SendBytes("0030000000");
  auto reply = peer_.WaitForPacket(OP_HEARTBEAT, kWait);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->raw, "0030000000");
  // Silence of everything stops the heartbeats too.
  peer_.SetSilence(Silence::kAll);
  c.Receive(1000ms);  // a beat that was already under way (at most one)
  // Drops the bytes of earlier beats, so the last check sees only what came after the silence.
  c.ClearRaw();
  // Longer than the one-second interval, so a heartbeat still running would fall inside the wait.
  // The raw bytes are checked too, as a partial packet would not count as a message.
  EXPECT_FALSE(c.Receive(1500ms).ok);
  EXPECT_TRUE(c.raw().empty());
}

TEST_F(GatewayPeerTest, LongPhoneListArrivesInContinuationPacketsAsOneMessage) {
  for (int i = 0; i < 80; ++i) {
    // Starting at 1000 keeps the suffix at four digits, so all numbers have 11; the last, i = 79,
    // is 07020001079.
    GatewayPhone p = Phone(100 + i, "0702000" + std::to_string(1000 + i));
    p.url_civil = std::string(100, 'u');
    peer_.AddPhone("alice", p);
  }
  peer_.SetMaxAnswerBody(2000);
  RawClient c;
  ASSERT_TRUE(Connect(c));
  const std::string sid = LogIn(c);
  // Leaves only the list answer in raw(), which the walk over the packets below depends on.
  c.ClearRaw();
  auto list = Ask(c, OP_USERPOS_LIST, 3, {{TAG_SESSION_ID, sid}});
  ASSERT_TRUE(list.ok);
  // The long addresses alone take 80 x 100 = 8000 bytes, four full bodies at the limit of 2000;
  // the remaining tags of 83 rows push the answer past five packets.
  EXPECT_GT(list.packets, 5);
  const auto* ul = list.As<UserPosListRecord>();
  ASSERT_NE(ul, nullptr);
  EXPECT_EQ(ul->nResult, 0);
  EXPECT_EQ(ul->nDataNum, 83);
  ASSERT_EQ(ul->rows.size(), 83u);
  // The fixture's three phones come first, so row 3 + i holds position 100 + i.
  for (int i = 0; i < 80; ++i) EXPECT_EQ(ul->rows[3 + i].nPosition, 100 + i);
  EXPECT_STREQ(ul->rows[82].szPhone, "07020001079");
  // Every packet went under the request's number.
  const std::string& raw = c.raw();
  std::size_t pos = 0;
  int packets = 0;
  // Steps from header to header: 104 is the op, 003 the request's number, and the next four digits
  // the body length, so "2000" would move pos by 2010. A cut header or body leaves pos different
  // from the size, which the check after the loop catches.
  while (pos + 10 <= raw.size()) {
    EXPECT_EQ(raw.substr(pos, 6), "104003");
    pos += 10 + std::stoul(raw.substr(pos + 6, 4));
    ++packets;
  }
  EXPECT_EQ(pos, raw.size());
  EXPECT_EQ(packets, list.packets);
}

TEST_F(GatewayPeerTest, FaultsInTheAnswerReachTheClientAsScripted) {
  // What the client should notice: a closed connection, a broken message with its reason, or
  // neither when the answer just stays away.
  struct Case {
    Fault fault;
    bool closed;
    bool broken;
    BrokenReason why;
  };
  const Case cases[] = {
      {Fault::kCloseMidAnswer, true, false, BrokenReason::kNone},
      {Fault::kClose, true, false, BrokenReason::kNone},
      {Fault::kGarbage, false, true, BrokenReason::kBadBodyLength},
      {Fault::kTagsPastEnd, false, true, BrokenReason::kTagsPastEnd},
      {Fault::kNoAnswer, false, false, BrokenReason::kNone},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.fault));
    // Good for one request, so the second connection below gets a normal answer without
    // ClearScripts().
    peer_.SetFault(OP_PARTNER_AUTH, k.fault, 1);
    RawClient c;
    ASSERT_TRUE(Connect(c));
    c.Send(OP_PARTNER_AUTH, 1, {{TAG_PARTNER_CODE, "P100"}, {TAG_PARTNER_PASSWORD, "partnerpw"}});
    // The unanswered case sits out its whole wait, hence the short time; the others end as soon as
    // the close or the bad bytes arrive.
    auto m = c.Receive(k.fault == Fault::kNoAnswer ? 500ms : 5s);
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.closed, k.closed);
    EXPECT_EQ(m.broken, k.broken);
    EXPECT_EQ(m.why, k.why);
    if (k.fault == Fault::kCloseMidAnswer) {
      EXPECT_GT(c.raw().size(), 0u);
      // The half that was sent starts with the header of the real answer: op 420, sequence 001.
      EXPECT_EQ(c.raw().substr(0, 6), "420001");
    }
    // The fault was for one answer only.
    RawClient next;
    ASSERT_TRUE(Connect(next));
    EXPECT_TRUE(Ask(next, OP_PARTNER_AUTH, 2,
                    {{TAG_PARTNER_CODE, "P100"}, {TAG_PARTNER_PASSWORD, "partnerpw"}})
                    .ok);
  }
}

TEST_F(GatewayPeerTest, BadBytesFromAClientAreRecordedAndCostOnlyThatConnection) {
  RawClient bad, cut, good;
  ASSERT_TRUE(Connect(bad));
  ASSERT_TRUE(Connect(cut));
  ASSERT_TRUE(Connect(good));
  // A body whose tag runs past its end: recorded, not answered, connection kept.
  bad.SendBytes(
      "4200010010"
      "259009"
      "P100");
  // The header announces 10 body bytes and 10 arrive, so the packet can be framed. Inside, tag 259
  // claims 9 bytes where only the 4 of "P100" remain.
  auto past = peer_.WaitForPacket(OP_PARTNER_AUTH, kWait);
  ASSERT_TRUE(past);
  EXPECT_FALSE(past->tags_ok);
  EXPECT_FALSE(bad.Receive(300ms).ok);
  // Garbage: recorded as it came, and the connection dropped.
  bad.SendBytes("hello gateway");
  // Text where the header's digits belong cannot be framed, so it is recorded under op -1. Nothing
  // then tells where a next packet would begin.
  auto junk = peer_.WaitForPacket(-1, kWait);
  ASSERT_TRUE(junk);
  EXPECT_EQ(junk->raw, "hello gateway");
  EXPECT_TRUE(bad.Receive(kWait).closed);
  // A client that goes away in the middle of a packet.
  cut.SendBytes(
      "4200020030"
      "259004P1");
  // The header promised 30 body bytes and only 8 were sent, so the peer is left waiting for the
  // rest when the connection ends.
  cut.Close();
  // Of the three connections, bad was dropped by the peer and cut closed itself, which leaves
  // good.
  ASSERT_TRUE(peer_.WaitForOpenConnections(1, kWait));
  EXPECT_TRUE(LogIn(good).size() == 32);
}

TEST_F(GatewayPeerTest, PushesGoToLoggedInClientsUnderSequenceZero) {
  peer_.AddLoginPush(
      200ms, OP_CLICKTOSMS_RECV_NOTI,
      {{TAG_RESULT, "0"}, {TAG_POSITION_CODE, "11"}, {TAG_RECV_SMS_ID, "77"}, {TAG_MESSAGE, "hi"}});
  // idle stays connected without logging in, to show that pushes pass it by.
  RawClient idle, c;
  ASSERT_TRUE(Connect(idle));
  ASSERT_TRUE(Connect(c));
  LogIn(c);
  // LogIn has already consumed the login answer, so the next message is the delayed push.
  auto sms = c.Receive(kWait);
  ASSERT_TRUE(sms.ok);
  EXPECT_EQ(sms.header.nSeqNo, 0);
  ASSERT_NE(sms.As<SmsRecvNotiRecord>(), nullptr);
  EXPECT_EQ(sms.As<SmsRecvNotiRecord>()->nRecvSmsId, 77);
  EXPECT_STREQ(sms.As<SmsRecvNotiRecord>()->szMessage, "hi");

  // Two connections are open, but the return value counts just the logged-in one.
  EXPECT_EQ(peer_.Push(OP_CLICKTOCALL_RECV_NOTI,
                       {{TAG_RESULT, "0"}, {TAG_ALARM_TYPE, "1"}, {TAG_SEND_PHONE, "0101234"}}),
            1);
  auto call = c.Receive();
  ASSERT_NE(call.As<CallRecvNotiRecord>(), nullptr);
  EXPECT_EQ(call.As<CallRecvNotiRecord>()->nAlarmType, 1);
  EXPECT_EQ(peer_.PushLogoutNoti("bye"), 1);
  auto noti = c.Receive();
  ASSERT_NE(noti.As<LogoutNotiRecord>(), nullptr);
  EXPECT_EQ(noti.As<LogoutNotiRecord>()->nResult, 0);
  EXPECT_STREQ(noti.As<LogoutNotiRecord>()->szReason, "bye");
  EXPECT_FALSE(idle.Receive(200ms).ok);  // never logged in, so no notices

  // Silent answers: the request is recorded but stays unanswered.
  peer_.SetSilence(Silence::kNoAnswers);
  // Remembered so that the wait below accepts only a packet recorded from here on.
  const std::size_t before = peer_.PacketCount();
  // The session id is made up, yet no refusal comes back either: silence holds back every kind of
  // answer.
  c.Send(OP_PUBLICIP_GET, 9, {{TAG_SESSION_ID, "x"}});
  EXPECT_TRUE(peer_.WaitForPacket(OP_PUBLICIP_GET, 2s, before));
  EXPECT_FALSE(c.Receive(300ms).ok);
  peer_.Disconnect();
  EXPECT_TRUE(c.Receive(kWait).closed);
}

TEST_F(GatewayPeerTest, WebHostLookupVoiceAndHttpsClientLogin) {
  using plat::http::Method;
  using plat::http::Request;
  using plat::http::Transfer;
  // The length is given because the text has zero bytes inside; without it the string would end
  // after "RIFF".
  peer_.AddVoiceFile("hello.wav", std::string("RIFF\0\0\0\0WAVE", 12));
  Request get;
  get.url = "http://" + address_ + ":43212/pcphone/gwIPInfo.jsp";
  auto lookup = Transfer(get);
  ASSERT_TRUE(lookup.ok()) << lookup.message;
  EXPECT_EQ(lookup.body, "GW_IP=" + address_ + "\n");
  get.url = "http://" + address_ + ":43212/voice/hello.wav";
  auto voice = Transfer(get);
  EXPECT_EQ(voice.status, 200);
  EXPECT_EQ(voice.body, std::string("RIFF\0\0\0\0WAVE", 12));
  get.url = "http://" + address_ + ":43212/pcphoneweb/index.jsp";
  EXPECT_EQ(Transfer(get).status, 200);

  auto clientLogin = [&](const std::string& form, bool trust) {
    Request rq;
    rq.method = Method::kPost;
    rq.url = "https://" + address_ + ":8443/pcphone/clientLogin.jsp";
    rq.body = form;
    // The test certificate chains to the peer's own authority, so without this file the client
    // cannot verify it and the transfer fails.
    if (trust) rq.ca_file = peer_.CaFile();
    return Transfer(rq);
  };
  // The password as the client sends it: every non-digit as %XX.
  auto ok = clientLogin("type=0&id=bob&pw=%42%6F%20%621%21", true);
  ASSERT_TRUE(ok.ok()) << ok.message;
  EXPECT_EQ(ok.body, "<result>200</result>\r\n<token>TOKEN-BOB</token>\r\n");
  EXPECT_FALSE(clientLogin("type=0&id=bob&pw=%42%6F%20%621%21", false).ok());
  EXPECT_EQ(clientLogin("type=0&id=bob&pw=wrong", true).body, "<result>401</result>");
  // The password is right, but bob is scripted with id type 0, so type 3 gets the same 401 as a
  // wrong password.
  EXPECT_EQ(clientLogin("type=3&id=bob&pw=%42%6F%20%621%21", true).body, "<result>401</result>");
  peer_.RefuseClientLogin("500");
  // The right password no longer helps, since the scripted result replaces the check.
  EXPECT_EQ(clientLogin("type=0&id=bob&pw=%42%6F%20%621%21", true).body, "<result>500</result>");
  auto posted = peer_.Web()->Https()->Requests();
  ASSERT_FALSE(posted.empty());
  // Param gives the decoded value, not the %XX text that was posted.
  EXPECT_EQ(posted[0].Param("pw"), "Bo b1!");

  // The token is what OP_LOGIN takes for id type 0.
  RawClient c;
  ASSERT_TRUE(Connect(c));
  c.Send(OP_PARTNER_AUTH, 1, {{TAG_PARTNER_CODE, "P100"}, {TAG_PARTNER_PASSWORD, "partnerpw"}});
  ASSERT_TRUE(c.Receive().ok);
  // The account password opens the client login but not OP_LOGIN, which wants the token for this
  // id type. The refusal leaves the partner authentication in place, so the next try succeeds on
  // the same connection.
  EXPECT_EQ(Ask(c, OP_LOGIN, 2, LoginTags("bob", "Bo b1!", 0)).As<LoginRecord>()->nResult,
            kResultBadPassword);
  EXPECT_EQ(Ask(c, OP_LOGIN, 3, LoginTags("bob", "TOKEN-BOB", 0)).As<LoginRecord>()->nResult, 0);
}

}  // namespace
}  // namespace sim
