/*
 * Checks packet building against literal packets and error texts, and the hex conversion in both
 * directions.
 */
#include "hosts/packet_build.h"

#include <gtest/gtest.h>

#include "hosts/hex_text.h"
#include "platform/base/codepage.h"

namespace zavpkt {
namespace {

TEST(BuildPacket, WordsToPacket) {
  // Set first, because the expected bytes of the Korean value depend on it.
  plat::SetAnsiCodePage(949);
  // A case expects either a packet or an error, the other being empty. In the first one the header
  // reads 001, 001, 0019, and the body is 016005alice (11 bytes) plus 017002pw (8 bytes), 19 in
  // all.
  struct Case {
    std::string op, seq;
    std::vector<std::string> tags;
    std::string packet, error;
  } cases[] = {
      {"OP_LOGIN", "1", {"TAG_USER_ID=alice", "17=pw"}, "0010010019016005alice017002pw", ""},
      {"op_logout",
       "999",
       {"tag_session_id=0123456789"},
       "0029990016000010"
       "0123456789",
       ""},
      {"3", "0", {}, "0030000000", ""},
      {"OP_CLICKTOSMS",
       "2",
       {"TAG_MESSAGE=한국어", "TAG_REASON", "TAG_MEMO="},
       "0300020024085006\xC7\xD1\xB1\xB9\xBE\xEE"
       "002000101000",
       ""},
      {"OP_LOGIN", "1", {"TAG_X=1"}, "", "unknown tag: TAG_X"},
      {"OP_NOPE", "1", {}, "", "unknown operation: OP_NOPE"},
      {"1", "1000", {}, "", "sequence number must be 0 to 999: 1000"},
      {"1", "-1", {}, "", "sequence number must be 0 to 999: -1"},
      {"1",
       "1",
       {"TAG_MEMO=" + std::string(1000, 'a')},
       "",
       "value of TAG_MEMO is longer than 999 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.seq);
    const BuildResult r = BuildPacket(c.op, c.seq, c.tags);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.packet, c.packet);
  }
  // A tag takes 6 bytes of code and length plus 999 of value, 1005 in all. Nine make 9045 bytes;
  // the tenth would pass 9989.
  std::vector<std::string> many(10, "TAG_MEMO=" + std::string(999, 'm'));
  EXPECT_EQ(BuildPacket("1", "1", many).error, "packet full at TAG_MEMO (body limit 9989 bytes)");
}

TEST(HexText, RoundTripAndRejects) {
  // The literal is split because "\xFF09" would read as one escape, and the length is given
  // because the first byte is zero.
  const std::string bytes(
      "\x00\x7F\x80\xFF"
      "09",
      6);
  EXPECT_EQ(ToHex(bytes), "007f80ff3039");
  EXPECT_EQ(FromHex("00 7F80\nff\t3039"), bytes);
  // A lone digit, a bad second digit, a pair split by a blank, and a bad first digit.
  for (const char* bad : {"0", "0g", "0 0", "zz"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(FromHex(bad).has_value());
  }
}

}  // namespace
}  // namespace zavpkt
