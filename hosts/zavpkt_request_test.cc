/*
 * Runs the request subcommand on string streams and checks its exit status and both outputs.
 * Request is the shared entry: it calls RequestCommand with the words and returns what came back.
 * The cases cover exact packet bytes, refused words, the readable form with its masked log line,
 * and the field listing. The expected texts depend on the request-body table, so a change there
 * has to be matched here.
 */
#include "hosts/zavpkt_request.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/base/codepage.h"

namespace zavpkt {
namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun Request(std::vector<std::string> args) {
  std::ostringstream out, err;
  const int status = RequestCommand(args, out, err);
  return {status, out.str(), err.str()};
}

TEST(ZavpktRequest, BuildsThroughTheTableByFieldOrTagName) {
  // Set explicitly because the Hangul case expects code page 949 bytes: three syllables at two
  // bytes each give the length 006 in 242006.
  plat::SetAnsiCodePage(949);
  // A packet starts with three digits of operation, three of sequence number and four of body
  // length; a tag is three digits of code, three of length, then the value. For the login, 11 + 12
  // + 7 + 7 + 14 + 17 gives 0068. No word supplies tag 264; it is added while the request is
  // built.
  const struct {
    std::vector<std::string> args;
    std::string raw;
  } cases[] = {
      {{"--raw", "OP_LOGIN", "TAG_USER_ID=alice", "password=secret", "idType=1", "forced=Y",
        "tag_internal_ip_addr=10.0.0.5"},
       "0010010068"
       "016005alice"
       "017006secret"
       "1880011"
       "019001Y"
       "17800810.0.0.5"
       "264011001.001-SOL"},
      // Two packets under one number; each repeated key starts an item.
      {{"--raw", "41", "session=SID01", "position=2", "sendTime=20140428021325",
        "TAG_SEND_TIME=20140428021326"},
       "0410010038"
       "000005SID01"
       "0530012"
       "08601420140428021325"
       "0410010038"
       "000005SID01"
       "0530012"
       "08601420140428021326"},
      {{"--raw", "OP_CLICKTOSMS_RESERVESMS_DEL", "session=S", "position=7", "reserveSmsId=7",
        "recvPhone=010", "reserveSmsId=8", "recvPhone=011"},
       "0330010030"
       "000001S"
       "0530017"
       "1340017"
       "008003010"
       "0330010030"
       "000001S"
       "0530017"
       "1340018"
       "008003011"},
      // UTF-8 on the command line goes out as CP949 bytes.
      {{"--raw", "OP_TTS_PRE_LISTENING", "session=S", "position=2", "ttsMsg=홍길동"},
       "3310010026"
       "000001S"
       "0530012"
       "242006\xC8\xAB\xB1\xE6\xB5\xBF"},
  };
  for (const auto& c : cases) {
    // args[0] is --raw here, so the operation is the second word.
    SCOPED_TRACE(c.args[1]);
    const ToolRun r = Request(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.raw);
  }
}

TEST(ZavpktRequest, RefusesWordsThatDoNotMakeTheRequest) {
  // The cases stop at different stages: finding the operation, reading a word, checking for
  // missing slots and items, and, for the 1000-character text, sending.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"OP_CLICKTOSMS"}, "not a request"},
      {{"OP_RELOGIN", "entryId=1", "color=red"}, "no field color"},
      {{"OP_RELOGIN"}, "missing: entryId"},
      {{"OP_RELOGIN", "entryId=12x"}, "not a decimal number"},
      {{"OP_RELOGIN", "entryId=1", "entryId=2"}, "given twice"},
      {{"OP_CALLCONFIG_FWDPHONE_MOD", "fwdPhoneCode=1", "fwdPhone=0", "useFwd=maybe"},
       "not a flag"},
      {{"OP_CLICKTOSMS_RESERVESMS_DEL", "reserveSmsId=7"}, "item 1 is missing: recvPhone"},
      {{"OP_VOICEMSG_DEL"}, "at least one item"},
      {{"OP_RELOGIN", "entryId"}, "expected KEY=VALUE"},
      {{"OP_TTS_PRE_LISTENING", "ttsMsg=" + std::string(1000, 'x')}, "does not fit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ToolRun r = Request(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // A refused request must leave out empty, so a pipe gets no partial bytes.
    EXPECT_TRUE(r.out.empty());
  }
}

// The readable form shows the registration, the hex bytes and the log line,
// where the credentials stay hidden.
TEST(ZavpktRequest, PrintsHexAndTheLogLine) {
  // The address is one character shorter than in the raw login case, so the body length is 67
  // instead of 68.
  const ToolRun r = Request(
      {"OP_LOGIN", "userId=alice", "password=secret", "idType=1", "forced=N", "localIp=1.2.3.4"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(
                "OP_LOGIN: 1 packet(s) under sequence number 1, notify 0, request id 0, pending 1"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("hex: 30303130303130303637"), std::string::npos) << r.out;  // "0010010067"
  EXPECT_NE(r.out.find("-> [001:OP_LOGIN, 001, 0067] "), std::string::npos) << r.out;
  // The mask replaces the length as well: the log shows 000 for a password of six characters.
  EXPECT_NE(r.out.find("TAG_PASSWORD, 000, ??????????]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[019:TAG_FORCED_LOGIN, 001, N] "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("secret"), std::string::npos);
}

TEST(ZavpktRequest, ListNamesEveryFieldOfARequest) {
  const ToolRun r = Request({"--list"});
  ASSERT_EQ(r.status, 0);
  // requestId= ends the heading because this request takes that value from its caller; the second
  // line is the kMoreMark text.
  EXPECT_NE(
      r.out.find("OP_VOICEMSG_TTS (321): 30 items per packet, one sequence number, requestId=\n"
                 "    TAG_RESULT 1 while more packets follow, 0 on the last\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("TAG_TTS_MENT_AWAY always \"\""), std::string::npos);
}

}  // namespace
}  // namespace zavpkt
