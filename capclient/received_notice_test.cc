/*
 * Compares complete notice texts, all for the user bob, for documents with and without a
 * personality element. One parameterized test runs the rows and prints a row's name when it fails.
 */
#include "capclient/received_notice.h"

#include <gtest/gtest.h>

namespace drovel {
namespace {

struct ReceivedCase {
  const char* name;
  std::string document;
  std::string text;
};

class ReceivedNoticeTest : public testing::TestWithParam<ReceivedCase> {};

TEST_P(ReceivedNoticeTest, BuildsTheCallEventLineOrForwardsTheDocument) {
  EXPECT_EQ(ReceivedNoticeText("bob", GetParam().document), GetParam().text) << GetParam().name;
}

// Holds every element that the event line reads. One case appends its first 30 characters, which
// end inside the name extTrackingId, and a second personality "x"; neither may change the line.
const std::string kCall =
    "<call callId=\"c7\" extTrackingId=\"e7\"><remoteNumber>0212345678</remoteNumber>"
    "<state>Alerting</state><personality>Terminator</personality></call>";

// Missing values still keep their tabs, so the field count stays the same: after "07011112222" two
// tabs follow with the empty state between them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceivedNoticeTest,
    testing::Values(
        ReceivedCase{"call event", kCall, "[bob]\tC\t0212345678\tAlerting\tTerminator\tc7"},
        ReceivedCase{"only the first call",
                     kCall + kCall.substr(0, 30) + "<personality>x</personality>",
                     "[bob]\tC\t0212345678\tAlerting\tTerminator\tc7"},
        ReceivedCase{"personality alone", "<personality>Originator</personality>",
                     "[bob]\tC\t\t\tOriginator\t"},
        ReceivedCase{"*98 with a second number",
                     "<remoteNumber>*98</remoteNumber><x><remoteNumber>07011112222</remoteNumber>"
                     "<personality>Originator</personality>",
                     "[bob]\tC\t07011112222\t\tOriginator\t"},
        ReceivedCase{"*98 alone", "<remoteNumber>*98</remoteNumber><personality>P</personality>",
                     "[bob]\tC\t*98\t\tP\t"},
        ReceivedCase{"no personality", "<response><ok/></response>",
                     "[bob]<response><ok/></response>"}));

}  // namespace
}  // namespace drovel
