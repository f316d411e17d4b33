// The script commands of the call-configuration and calls behaviours.
#include "sim/gateway/callconf_behaviour.h"

#include <gtest/gtest.h>

#include "platform/base/codepage.h"
#include "protocol/codes.h"
#include "sim/gateway/gateway_script.h"
#include "sim/web/loopback.h"

namespace sim {
namespace {

// Feeds good and bad lines to one peer through GatewayScript, then reads the state back through
// the behaviour's inspectors. The lines build on each other: the refused ones come after good ones
// for the same position and must leave its values alone.
TEST(CallConfBehaviourScript, CommandsSetWhatTheAnswersRead) {
  GatewayPeerOptions options;
  options.web = false;
  GatewayPeer peer(PerProcessLoopback(1), options);
  GatewayScript script(peer);
  struct Case {
    const char* line;
    bool ok;
  } cases[] = {
      {"callconf 11 logout=1 busy=9 noanswer-use=Y noanswer-time=20", true},
      {"callconf 11 bogus=1", false},
      {"callconf 11 busy", false},
      {"forward 11 1 0311234567 N", true},
      {"forward 11 1", false},
      {"blocked 11 0312223333 \"거래처 번호\"", true},
      {"ment 11 TTS_MENT_BARR \"지금은 받을 수 없습니다\"", true},
      {"ment 11 NO_SUCH_TAG text", false},
      {"packet-delays CALLCONFIG_BARRPHONE_ADD 50 0", true},
      {"packet-delays NO_SUCH_OP 5", false},
      {"call-log 11 20261220100000000 1 0425551234 0311110001", true},
      {"call-log 11 20261220100000000", false},
      {"conference-progress maybe", false},
      {"call-log-push on 500", true},
      {"call-log-push on 500 600", false},
  };
  // The line is part of the failure message because all cases share this one assertion.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(c.ok, script.Apply(c.line, error)) << c.line << ": " << error;
  }
  const CallConfBehaviour& b = *peer.Behaviour<CallConfBehaviour>();
  // Fields the script did not name keep their defaults. Busy stays 9 although the later "callconf
  // 11 busy" was refused.
  CallConfigState want;
  want.logout_act = 1;
  want.busy_act = 9;
  want.use_noanswer_act = true;
  want.noanswer_time = 20;
  EXPECT_EQ(want, b.Config(11));
  ASSERT_EQ(1u, b.Forwards(11).count(1));
  EXPECT_EQ("0311234567", b.Forwards(11).at(1).phone);
  EXPECT_FALSE(b.Forwards(11).at(1).use);
  // The script gives UTF-8 and the behaviour stores the ANSI form, so the expected memo is
  // converted as well.
  EXPECT_EQ((std::vector<BlockedPhone>{{"0312223333", plat::Utf8ToAnsi("거래처 번호")}}),
            b.Blocked(11));
  EXPECT_EQ(plat::Utf8ToAnsi("지금은 받을 수 없습니다"), b.Ment(11, vonaril::TAG_TTS_MENT_BARR));
}

}  // namespace
}  // namespace sim
