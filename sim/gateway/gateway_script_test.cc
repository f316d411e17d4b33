/*
 * Tests the script language against a real peer. One test looks up codes directly; one loads a
 * script file, starts the peer and checks over a client connection that each command shows in the
 * answers; one feeds in bad lines and checks the messages. The two peers take different loopback
 * slots, 1 and 2.
 */
#include "sim/gateway/gateway_script.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/codepage.h"
#include "platform/base/scratch_dir.h"
#include "protocol/codes.h"
#include "protocol/records.h"
#include "sim/gateway/raw_client.h"
#include "sim/web/loopback.h"

namespace sim {
namespace {

using namespace vonaril;
using namespace std::chrono_literals;

// Covers the routes through the lookup: full name, lower case without prefix, number, unknown
// name, and 500, the first number past the operation range.
TEST(GatewayScript, NamesAndNumbersOfOperationsAndTags) {
  EXPECT_EQ(OpCodeOf("OP_LOGIN"), OP_LOGIN);
  EXPECT_EQ(OpCodeOf("userpos_list"), OP_USERPOS_LIST);
  EXPECT_EQ(OpCodeOf("420"), OP_PARTNER_AUTH);
  EXPECT_EQ(OpCodeOf("OP_NOTHING"), -1);
  EXPECT_EQ(OpCodeOf("500"), -1);
  EXPECT_EQ(TagCodeOf("PHONE"), TAG_PHONE);
  EXPECT_EQ(TagCodeOf("TAG_CALL_ACT"), TAG_CALL_ACT);
  EXPECT_EQ(TagCodeOf("x1"), -1);
}

// Follows the script's settings to the client in the order a session needs: partner, login, then
// the requests that carry the session id from the login answer.
TEST(GatewayScript, ScriptFileDrivesThePeer) {
  plat::ScratchDir scratch;
  const std::string path = scratch.path() + "/gw.script";
  {
    std::ofstream f(path);
    // The lines mix quoted blanks, tags with and without prefix, and a phone without a name. The
    // last line ends in CRLF to exercise the '\r' removal.
    f << "# a partner, an account and two phones\n"
         "partner P1 \"pw with blanks\" 0001\n"
         "account alice 1 secret entry=4242 uid=U1\n"
         "phone alice 7 07012345678 \"본사 전화\" PRICE_CODE=2 TAG_PERMIT_CID=Y USER_STATUS=3\n"
         "phone alice 8 07012345679\n"
         "refuse USERPOS_SEL 103 1\n"
         "row CALLLOG_LIST CALL_TIME=20240101 SEND_PHONE=0101\r\n";
  }
  GatewayPeerOptions options;
  options.web = false;
  GatewayPeer peer(PerProcessLoopback(1), options);
  GatewayScript script(peer);
  std::string error;
  // Loaded before Start, so the peer has its accounts and phones when the client connects.
  ASSERT_TRUE(script.LoadFile(path, error)) << error;
  ASSERT_TRUE(peer.Start());

  RawClient c;
  ASSERT_TRUE(c.Connect(peer.address(), kGatewayFirstPort));
  c.Send(OP_PARTNER_AUTH, 1, {{TAG_PARTNER_CODE, "P1"}, {TAG_PARTNER_PASSWORD, "pw with blanks"}});
  auto pa = c.Receive();
  ASSERT_NE(pa.As<PartnerAuthRecord>(), nullptr);
  EXPECT_STREQ(pa.As<PartnerAuthRecord>()->szPartnerResult, "0001");
  c.Send(OP_LOGIN, 2, {{TAG_USER_ID, "alice"}, {TAG_PASSWORD, "secret"}, {TAG_USERID_TYPE, "1"}});
  auto login = c.Receive();
  ASSERT_NE(login.As<LoginRecord>(), nullptr);
  EXPECT_EQ(login.As<LoginRecord>()->nEntryId, 4242);
  EXPECT_STREQ(login.As<LoginRecord>()->szAppUid, "U1");
  const std::string sid = login.As<LoginRecord>()->szSessionId;
  c.Send(OP_USERPOS_LIST, 3, {{TAG_SESSION_ID, sid}});
  auto list = c.Receive();
  const auto* ul = list.As<UserPosListRecord>();
  ASSERT_NE(ul, nullptr);
  ASSERT_EQ(ul->rows.size(), 2u);
  EXPECT_EQ(ul->rows[0].szUserPosName, plat::Utf8ToAnsi("본사 전화"));  // CP949 on the wire
  EXPECT_EQ(ul->rows[0].nPriceCode, 2);
  EXPECT_EQ(ul->rows[0].bPermitCid, 1);
  // The script refuses with 103 once (TIMES is 1), so the same request is answered 103 first and 0
  // the second time. The status 3 from the phone line is checked on the success.
  for (int expected : {103, 0}) {
    c.Send(OP_USERPOS_SEL, 4, {{TAG_SESSION_ID, sid}, {TAG_POSITION_CODE, "7"}});
    auto sel = c.Receive();
    EXPECT_EQ(sel.As<UserPosSelRecord>()->nResult, expected);
    if (expected == 0) {
      EXPECT_EQ(sel.As<UserPosSelRecord>()->nUserStatus, 3);
    }
  }
  c.Send(OP_CALLLOG_LIST, 5,
         {{TAG_SESSION_ID, sid}, {TAG_POSITION_CODE, "7"}, {TAG_UPDATE_TIME, "0"}});
  auto log = c.Receive();
  ASSERT_NE(log.As<CallLogListRecord>(), nullptr);
  ASSERT_EQ(log.As<CallLogListRecord>()->rows.size(), 1u);
  EXPECT_STREQ(log.As<CallLogListRecord>()->rows[0].szSendPhone, "0101");

  // Commands that take effect at once.
  ASSERT_TRUE(script.Apply(
      "push CLICKTOSMS_RECV_NOTI RESULT=0 RECV_SMS_ID=5 MESSAGE=\"a \\\"b\\\"\"", error))
      << error;
  // No request precedes this: the packet comes from the push. The message passes two unescapings,
  // C++ then script, and arrives as a "b".
  auto sms = c.Receive();
  ASSERT_NE(sms.As<SmsRecvNotiRecord>(), nullptr);
  EXPECT_STREQ(sms.As<SmsRecvNotiRecord>()->szMessage, "a \"b\"");
  // The script sees \x30\x30 and sends the bytes 00garbage!, which the client must report as
  // broken.
  ASSERT_TRUE(script.Apply("raw \\x30\\x30garbage!", error)) << error;
  EXPECT_TRUE(c.Receive().broken);
}

// The peer is never started, since refusing a line needs no client.
TEST(GatewayScript, BadLinesAreRefusedWithTheirLineNumber) {
  GatewayPeerOptions options;
  options.web = false;
  GatewayPeer peer(PerProcessLoopback(2), options);
  GatewayScript script(peer);
  std::string error;
  // The entries stop at different depths: word splitting, argument count, code or number lookup,
  // the phone field check, and the final unknown command.
  const char* bad[] = {
      "partner P1",                      // missing password
      "refuse NO_SUCH_OP 3",             // unknown operation
      "refuse LOGIN three",              // not a number
      "phone alice 7 0701 NOT_A_TAG=1",  // unknown tag
      "phone alice 7 0701 MESSAGE=1",    // a tag that is no phone field
      "fault LOGIN explode",
      "silence loud",
      "answer LOGIN \"open quote",
      "frobnicate",
  };
  for (const char* line : bad) {
    // Cleared each time, so a message found below must come from this line.
    error.clear();
    EXPECT_FALSE(script.Apply(line, error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
  EXPECT_TRUE(script.Apply("   # only a comment", error));

  plat::ScratchDir scratch;
  const std::string path = scratch.path() + "/bad.script";
  std::ofstream(path) << "partner P1 pw\n\nheartbeat soon\n";
  EXPECT_FALSE(script.LoadFile(path, error));
  // Searches for the tail because the message starts with the scratch folder's path.
  EXPECT_NE(error.find("bad.script:3:"), std::string::npos) << error;
}

}  // namespace
}  // namespace sim
