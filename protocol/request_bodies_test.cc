/*
 * Checks, byte for byte, the packets that the request builders hand to the send function, and the
 * entries they leave in the request table. Most requests are rows of one table, sent through
 * CRequestSender into a recorder and compared with literals written by hand. A packet opens with
 * ten digits: three of op code, three of request number, four of body length. The body is a chain
 * of fields, each a three-digit tag, a three-digit length and the value. The later tests cover
 * splitting, pending counts, refusals and packets built elsewhere. Each starts from an empty
 * table, so the first registered request is number 1.
 */
#include "protocol/request_bodies.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "protocol/codes.h"
#include "protocol/request_sender.h"

namespace vonaril {
namespace {

// Session id "SID0123456" (10 bytes) and position 2, as every case uses them.
#define SESS "000010SID0123456"
// Adds field 053 with the one-digit position. SESS takes 16 bytes and this field 7, which makes
// the 0023 in the headers of requests that carry nothing else.
#define SP SESS "0530012"

// The send function of the session, recording what it is handed.
struct Wire {
  // Holds copies, so the tests can still compare the bytes after the sender's own buffers are
  // gone.
  std::vector<std::string> packets;
  // Returned for each packet; 0 is success, and a test sets -1 to play a connection that refuses.
  int result = 0;
  // The function reaches this Wire through the captured pointer, so the Wire has to stay where it
  // is and outlive each SendFn taken from it.
  SendFn Fn() {
    return [this](const char* data, int len) {
      // Pointer and length together make the string, so nothing depends on a terminating zero
      // behind the packet.
      packets.emplace_back(data, static_cast<std::size_t>(len));
      return result;
    };
  }
};

// The members are initialised in this order: table and wire have to exist before sender, which is
// given both. Pass a Fixture by reference, as a copy would hold a sender that still records into
// the wire of the original.
struct Fixture {
  CRequestTable table;
  Wire wire;
  CRequestSender sender{table, wire.Fn()};
  // Has to agree with SESS and SP, since the expected packets are spelled with those.
  RequestContext ctx{"SID0123456", 2};
};

// A count of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The same eleven-digit number n times. Each recipient field 008 is therefore 6 + 11 = 17 bytes
// long, and the size sums in the tests below build on that.
std::vector<std::string> Phones(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("01011112222");
  return v;
}

// One request: how to send it, what must reach the wire and what must be in the table afterwards.
struct BodyCase {
  const char* name;
  // Takes the fixture as a parameter, so a row is not tied to one sender and can run on a table of
  // its own.
  std::function<RequestResult(Fixture&)> send;
  std::vector<std::string> packets;  // header and body, written out by hand
  int notify;                        // -1: not registered
  // Compared with the table entry alone: the id is local bookkeeping and does not appear in the
  // packets. It is not looked at when notify is -1.
  int requestId;
};

// These lists are named objects because the builders take spans, which do not own their elements.
const std::vector<std::string> kOnePhone{"01011112222"};
const std::vector<std::string> kTwoMembers{"01011112222", "01033334444"};
const std::vector<std::string> kThreeVmsTimes{"20140428021325", "20140428021326", "20140428021327"};
// Ids of three and four digits, so the two delete packets differ in body length: 23 + 9 = 32 and
// 23 + 10 = 33.
const std::vector<int> kTwoSmsIds{101, 2002};
const std::vector<int> kOneSmsId{9};
const std::vector<int> kTwoVoiceMsgIds{11, 12};
// The empty memo of the second item has to come out as tag 189 with length 000; it must not be
// left out.
const BarrPhoneItem kBarrItems[] = {{"0212345678", "spam"}, {"0311112222", ""}};
const std::vector<std::string> kOneBarrPhone{"0212345678"};
// An item of this request is a pair, written as field 134 for the id and field 008 for the phone.
const ReserveSmsDelItem kReserveDel[] = {{7, "01011112222"}};

// Adjacent literals without a comma join into one packet, and a comma starts the next packet of
// the same request, so one comma too many or too few changes the number of packets expected. For a
// new row, add up the field sizes to get the header length: partner auth has 10 + 9 + 23 = 42
// bytes.
const BodyCase kBodyCases[] = {
    // Session.
    {"partner auth has no session",
     [](Fixture& f) { return f.sender.SendPartnerAuth(77, "PC01", "pw!", "00-11-22-33-44-55"); },
     {"4200010042"
      "259004PC01"
      "260003pw!"
      "13701700-11-22-33-44-55"},
     0,
     77},
    {"login ends with the packet version",
     [](Fixture& f) { return f.sender.SendLogin("alice", "secret", 1, true, "10.0.0.5"); },
     {"0010010068"
      "016005alice"
      "017006secret"
      "1880011"
      "019001Y"
      "17800810.0.0.5"
      "264011001.001-SOL"},
     0,
     0},
    {"userpos list",
     [](Fixture& f) { return f.sender.SendUserPosList(f.ctx); },
     {"1040010016" SESS},
     0,
     0},
    {"userpos sel carries the position selected",
     [](Fixture& f) {
       // The context says position 2, but the packet must say 3, so the argument wins. The purpose
       // is not sent; it turns up as the request id 101000001.
       return f.sender.SendUserPosSel(f.ctx, 3, UserPosSelPurpose::kUsingPhoneActivation);
     },
     {"1030010023" SESS "0530013"},
     0,
     101000001},
    {"macaddr check",
     [](Fixture& f) { return f.sender.SendMacAddrCheck(f.ctx, 55, "AA:BB"); },
     {"3120010034" SP "137005AA:BB"},
     0,
     55},
    {"public ip get",
     [](Fixture& f) { return f.sender.SendPublicIpGet(f.ctx, 66); },
     {"0070010016" SESS},
     0,
     66},
    {"local ip set",
     [](Fixture& f) { return f.sender.SendLocalIpSet(f.ctx, 88, "1.2.3.4", "10.0.0.5"); },
     {"0080010050" SP "1760071.2.3.4"
      "17800810.0.0.5"},
     1,
     88},
    {"partner member set",
     [](Fixture& f) { return f.sender.SendPartnerMemberSet(f.ctx, "PC01"); },
     {"4210010033" SP "259004PC01"},
     0,
     0},
    {"relogin",
     [](Fixture& f) { return f.sender.SendRelogin(f.ctx, 12345); },
     {"0090010027" SESS "19000512345"},
     0,
     0},
    {"logout",
     [](Fixture& f) { return f.sender.SendLogout(f.ctx, "U1", "S22", "K333"); },
     {"0020010043" SESS "228002U1"
      "229003S22"
      "230004K333"},
     1,
     0},
    {"call log list",
     [](Fixture& f) { return f.sender.SendCallLogList(f.ctx, "20240101000000000000"); },
     {"3000010049" SP "09902020240101000000000000"},
     1,
     0},
    {"client ready goes out as 000 without an entry",
     [](Fixture& f) { return f.sender.SendClientReady(f.ctx, "20240101120000000"); },
     {"3020000039" SESS "16101720240101120000000"},
     -1,
     0},
    {"heartbeat reply is a bare header",
     [](Fixture& f) { return f.sender.SendHeartbeatReply(); },
     {"0030000000"},
     -1,
     0},

    // Call configuration.
    {"call state set",
     [](Fixture& f) { return f.sender.SendCallStateSet(f.ctx, 102000002, kUserStatusReject); },
     {"1020010030" SP "0210015"},
     1,
     102000002},
    {"forward phone list",
     [](Fixture& f) { return f.sender.SendFwdPhoneList(f.ctx); },
     {"1070010023" SP},
     0,
     102000001},
    {"forward phone mod",
     [](Fixture& f) {
       // The code goes out as a number in field 109, the phone as 110 and the flag as 111, where
       // true is written as Y.
       return f.sender.SendFwdPhoneMod(f.ctx, 102000005, kFwdPhoneSms, "01012345678", true);
     },
     {"1080010056" SP "109003100"
      "11001101012345678"
      "111001Y"},
     0,
     102000005},
    {"call config list carries no position",
     [](Fixture& f) { return f.sender.SendCallConfigList(f.ctx, true, 102000003); },
     {"1190010016" SESS},
     1,
     102000003},
    {"call config mod sends all nine values in order",
     [](Fixture& f) {
       // The seven numbers all differ, so an exchanged pair would show. The 6 belongs to field 171
       // and the 30 to field 170: fields follow the order of the request's entry, not that of
       // their tag numbers.
       return f.sender.SendCallConfigMod(f.ctx, false, 102000004,
                                         {1, 2, 3, 4, 5, true, 6, 30, false});
     },
     {"1200010087" SP "0400011"
      "0420012"
      "0450013"
      "1060014"
      "1070015"
      "169001Y"
      "1710016"
      "17000230"
      "130001N"},
     0,
     102000004},
    {"barring list",
     [](Fixture& f) { return f.sender.SendBarrPhoneList(f.ctx); },
     {"1100010023" SP},
     1,
     0},
    {"barring add: one packet per number",
     [](Fixture& f) { return f.sender.SendBarrPhoneAdd(f.ctx, kBarrItems); },
     {"1110010049" SP "0040100212345678"
      "189004spam",
      "1110010045" SP "0040100311112222"
      "189000"},
     1,
     0},
    {"barring delete",
     [](Fixture& f) { return f.sender.SendBarrPhoneDel(f.ctx, kOneBarrPhone); },
     {"1130010039" SP "0040100212345678"},
     1,
     0},
    {"tts ment get",
     [](Fixture& f) { return f.sender.SendTtsMentGet(f.ctx); },
     {"1210010023" SP},
     1,
     0},
    {"tts ment set carries the away ment empty as 220000",
     [](Fixture& f) {
       return f.sender.SendTtsMentSet(f.ctx, {"A", "B", "C", "D", "E", "F", "G", "H", "I"});
     },
     {"1220010092" SP "214001A"
      "215001B"
      "216001C"
      "217001D"
      "218001E"
      "219001F"
      "220000"
      "221001G"
      "222001H"
      "257001I"},
     1,
     0},
    {"userpos mod",
     [](Fixture& f) {
       // The four booleans become Y or N in 7 bytes each, and the two texts carry their own
       // lengths: 23 + 7 + 8 + 14 + 7 + 7 + 7 = 73.
       return f.sender.SendUserPosMod(f.ctx, 102000015,
                                      {true, "Mr", "http://x", false, true, true});
     },
     {"1060010073" SP "047001Y"
      "048002Mr"
      "015008http://x"
      "113001N"
      "183001Y"
      "131001Y"},
     1,
     102000015},

    // Calls.
    {"click to call",
     [](Fixture& f) {
       // One boolean is passed, yet three fields come out as N: the other two are not set by the
       // caller. The empty prefix still takes its place, as 168 with length 000.
       return f.sender.SendClickToCall(f.ctx, "0212345678", "01099998888", "", false);
     },
     {"0100010083" SP "0070100212345678"
      "081001N"
      "082001N"
      "00801101099998888"
      "168000"
      "175001N"},
     1,
     0},
    {"conference call lists every member in one packet",
     [](Fixture& f) { return f.sender.SendConfCall(f.ctx, "0212345678", kTwoMembers); },
     {"0200010122" SP "0070100212345678"
      "080001N"
      "081001N"
      "082001N"
      "1500012"
      "0030012"
      "00801101011112222"
      "0580010"
      "00801101033334444"
      "0580010"},
     1,
     0},
    {"conference member add",
     [](Fixture& f) {
       // The receiving phone is given before the sending one, and the fields keep that order: 008,
       // then 007.
       return f.sender.SendConfMemberAdd(f.ctx, 4321, "01011112222", "0212345678");
     },
     {"0220010073" SP "0840044321"
      "00801101011112222"
      "0070100212345678"
      "0580010"},
     1,
     0},
    {"conference member out",
     [](Fixture& f) { return f.sender.SendConfOut(f.ctx, 4321, "01011112222", "0212345678"); },
     {"0240010073" SP "0840044321"
      "00401101011112222"
      "0070100212345678"
      "0580010"},
     1,
     0},

    // SMS.
    {"sms check of an immediate send",
     [](Fixture& f) { return f.sender.SendSmsCheck(f.ctx, false, 103000002, 3, "GNR", ""); },
     {"3080010065" SP "0280013"
      "166003GNR"
      "087020"
      "00000000000000000000"},
     0,
     103000002},
    {"sms bulk check",
     [](Fixture& f) { return f.sender.SendSmsBulkCheck(f.ctx, true, 103000003, 250); },
     {"4110010032" SP "028003250"},
     1,
     103000003},
    {"sms bulk send",
     [](Fixture& f) {
       // The batch number at the end of the list comes out as field 005, just before the recipient
       // count in 003.
       SmsBulkBatch b{"0212345678", "0212345678", "hi",  "1.2.3.4", "10.0.0.5",
                      "AA",         true,         "GNR", 1};
       // Bulk recipients are written as field 008 alone, 17 bytes each, whereas the reservation in
       // the next row adds field 058 to each and needs 24.
       return f.sender.SendSmsBulkSend(f.ctx, 103000004, b, kTwoMembers);
     },
     {"4090010162" SP "0070100212345678"
      "0090100212345678"
      "085002hi"
      "1760071.2.3.4"
      "17800810.0.0.5"
      "137002AA"
      "202001Y"
      "166003GNR"
      "0050011"
      "0030012"
      "00801101011112222"
      "00801101033334444"},
     0,
     103000004},
    {"sms reserve pads the time",
     [](Fixture& f) {
       // The time has seventeen digits and gets three zeros at the end, so that field 087 has its
       // fixed length of 020.
       SmsReservation r{"0212345678", "hi",      "20240501123000000", true,
                        "RSV",        "1.2.3.4", "10.0.0.5",          "AA"};
       return f.sender.SendSmsReserve(f.ctx, 103000005, r, kOnePhone);
     },
     {"0320010155" SP "0090100212345678"
      "085002hi"
      "08702020240501123000000000"
      "202001Y"
      "166003RSV"
      "1760071.2.3.4"
      "17800810.0.0.5"
      "137002AA"
      "0030011"
      "00801101011112222"
      "0580010"},
     0,
     103000005},
    {"sms free count",
     [](Fixture& f) { return f.sender.SendSmsFreeCountCheck(f.ctx); },
     {"4120010023" SP},
     1,
     0},
    {"sent box page",
     [](Fixture& f) { return f.sender.SendSmsSendPageList(f.ctx, 1, 20); },
     {"4410010038" SP "3100011"
      "31100220"},
     1,
     0},
    {"received box page",
     [](Fixture& f) { return f.sender.SendSmsRecvPageList(f.ctx, 21, 20); },
     {"4420010039" SP "31000221"
      "31100220"},
     1,
     0},
    {"reserved box page",
     [](Fixture& f) { return f.sender.SendSmsReservePageList(f.ctx, 1, 5); },
     {"4430010037" SP "3100011"
      "3110015"},
     1,
     0},
    {"sent sms delete: one packet per id",
     [](Fixture& f) { return f.sender.SendSmsSendDel(f.ctx, kTwoSmsIds); },
     {"0350010032" SP "180003101", "0350010033" SP "1800042002"},
     1,
     0},
    {"reserved sms delete",
     [](Fixture& f) { return f.sender.SendSmsReserveDel(f.ctx, kReserveDel); },
     {"0330010047" SP "1340017"
      "00801101011112222"},
     1,
     0},
    {"received sms delete",
     [](Fixture& f) { return f.sender.SendSmsRecvDel(f.ctx, kOneSmsId); },
     {"0370010030" SP "1810019"},
     1,
     0},

    // Voice box.
    {"voice box list",
     [](Fixture& f) { return f.sender.SendVmsList(f.ctx, 55, "20240101000000000000"); },
     {"0400010049" SP "09902020240101000000000000"},
     1,
     55},
    {"three voice box deletes share one number",
     [](Fixture& f) { return f.sender.SendVmsDel(f.ctx, kThreeVmsTimes); },
     {"0410010043" SP "08601420140428021325", "0410010043" SP "08601420140428021326",
      "0410010043" SP "08601420140428021327"},
     1,
     0},

    // Voice messages.
    {"voice message check",
     [](Fixture& f) { return f.sender.SendVoiceMsgCheck(f.ctx, false, 107000101, 31); },
     {"3290010031" SP "18600231"},
     0,
     107000101},
    {"voice message tts",
     [](Fixture& f) {
       // content2, content3 and reserveTime stay unset. The two contents are expected as fields of
       // length 000 and the time as twenty zeros. Field 001 in front is the continuation mark,
       // which comes even before the session.
       VoiceMsgContent m;
       m.sendPhone = "0212345678";
       m.userName = "Kim.";
       m.title = "T";
       m.content1 = "Hello.";
       return f.sender.SendVoiceMsgTts(f.ctx, 107000101, m, kOnePhone);
     },
     {"3210010151"
      "0010010" SP "0070100212345678"
      "108004Kim."
      "152001T"
      "153006Hello."
      "162000"
      "163000"
      "241001N"
      "087020"
      "00000000000000000000"
      "0030011"
      "00801101011112222"
      "0580010"},
     1,
     107000101},
    {"voice message record has no contents",
     [](Fixture& f) {
       // The twenty zeros given as the time must pass unchanged, which yields the same bytes as
       // leaving the time unset. No field 153, 162 or 163 is expected, unlike in the row above.
       VoiceMsgContent m;
       m.sendPhone = "0212345678";
       m.userName = "Kim";
       m.title = "T";
       m.reserveTime = "00000000000000000000";
       return f.sender.SendVoiceMsgRecord(f.ctx, 107000102, m, kOnePhone);
     },
     {"3200010126"
      "0010010" SP "0070100212345678"
      "108003Kim"
      "152001T"
      "241001N"
      "087020"
      "00000000000000000000"
      "0030011"
      "00801101011112222"
      "0580010"},
     1,
     107000102},
    {"voice message poll puts the examples after the contents",
     [](Fixture& f) {
       // Two of the five examples are set. The other three still go out, as 156, 157 and 158 with
       // length 000, so the number of fields does not depend on what the caller fills in.
       VoiceMsgContent m;
       m.sendPhone = "0212345678";
       m.userName = "Kim.";
       m.title = "T";
       m.content1 = "Q?";
       m.example1 = "Yes.";
       m.example2 = "No.";
       m.isReserve = true;
       m.reserveTime = "20240501123000000";
       return f.sender.SendVoiceMsgPoll(f.ctx, 107000103, m, kOnePhone);
     },
     {"3220010184"
      "0010010" SP "0070100212345678"
      "108004Kim."
      "152001T"
      "153002Q?"
      "162000"
      "163000"
      "154004Yes."
      "155003No."
      "156000"
      "157000"
      "158000"
      "241001Y"
      "08702020240501123000000000"
      "0030011"
      "00801101011112222"
      "0580010"},
     1,
     107000103},
    {"voice message list",
     [](Fixture& f) { return f.sender.SendVoiceMsgList(f.ctx, 0, "20240101000000000000"); },
     {"3230010049" SP "09902020240101000000000000"},
     1,
     0},
    {"voice message delete",
     [](Fixture& f) { return f.sender.SendVoiceMsgDel(f.ctx, kTwoVoiceMsgIds); },
     {"3240010031" SP "16000211", "3240010031" SP "16000212"},
     1,
     0},
    // A Hangul text counts its CP949 bytes: three syllables are six bytes.
    {"tts prelistening counts Hangul in bytes",
     [](Fixture& f) { return f.sender.SendTtsPreListening(f.ctx, "\xC8\xAB\xB1\xE6\xB5\xBF"); },
     {"3310010035" SP "242006\xC8\xAB\xB1\xE6\xB5\xBF"},
     1,
     0},
};

// Runs each row once and checks the result, the packets and the table entry. The recorder never
// answers, so nPending still has its starting value when it is read.
TEST(RequestBodies, EveryBuilderWritesItsPacketsByteForByte) {
  for (const BodyCase& c : kBodyCases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each row restarts the numbering. With a shared one, the 001 in the
    // expected headers would fit just the first registered row.
    Fixture f;
    const RequestResult r = c.send(f);
    EXPECT_EQ(r.nErr, 0);
    EXPECT_EQ(r.nSendResult, 0);
    EXPECT_EQ(r.nPackets, static_cast<int>(c.packets.size()));
    EXPECT_EQ(f.wire.packets, c.packets);
    // These requests go out under number 000 and have no entry, so there is nothing further to
    // compare.
    if (c.notify < 0) {
      EXPECT_EQ(r.nSeqNo, 0);
      EXPECT_EQ(f.table.Size(), 0u);
      continue;
    }
    EXPECT_EQ(r.nSeqNo, 1);
    const auto e = f.table.Find(1);
    // The lines below dereference the entry. A failure here ends the whole test, including the
    // rows not yet run.
    ASSERT_TRUE(e.has_value());
    // The op code is the first three digits of the header. stoi reads them as decimal in spite of
    // leading zeros, so 007 gives 7.
    EXPECT_EQ(e->nOpCode, std::stoi(c.packets[0].substr(0, 3)));
    EXPECT_EQ(e->bNotify, c.notify);
    EXPECT_EQ(e->nRequestId, c.requestId);
    // One count for each packet: the three voice box deletes leave 3 under the single number 1.
    EXPECT_EQ(static_cast<std::size_t>(e->nPending), c.packets.size());
  }
}

// The voice-message recipients go 30 to a packet; every packet repeats the
// body, the last one ends the continuation.
TEST(RequestBodies, VoiceMessageRecipientsAreCutIntoPacketsOfThirty) {
  // The fields between the mark and the recipient count, the same in each packet of the request:
  // 23 + 16 + 9 + 7 + 7 + 26 = 88 bytes.
  const std::string head = SP
      "0070100212345678"
      "108003Kim"
      "152001T"
      "241001N"
      "087020"
      "00000000000000000000";
  const std::string recipient =
      "00801101011112222"
      "0580010";
  // The edges of the cut: 30 fills one packet and must not cause an empty second one, 31 leaves
  // one recipient over, and 61 puts a full packet in the middle, which must also be marked as
  // continued.
  struct {
    int recipients;
    std::vector<int> perPacket;
  } const cases[] = {{1, {1}}, {30, {30}}, {31, {30, 1}}, {61, {30, 30, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recipients);
    Fixture f;
    VoiceMsgContent m;
    m.sendPhone = "0212345678";
    m.userName = "Kim";
    m.title = "T";
    const RequestResult r = f.sender.SendVoiceMsgRecord(f.ctx, 107000102, m, Phones(c.recipients));
    ASSERT_EQ(r.nErr, 0);
    // Has to hold before the loop, which indexes the packets by k.
    ASSERT_EQ(f.wire.packets.size(), c.perPacket.size());
    for (std::size_t k = 0; k < c.perPacket.size(); ++k) {
      const bool last = k + 1 == c.perPacket.size();
      const int n = c.perPacket[k];
      // The mark ends in 0 for the last packet and in 1 for those before it. The count field is
      // spelled out for 30 and 1, the two sizes found in perPacket; a case with another size needs
      // its own form here.
      const std::string body = (last ? "0010010" : "0010011") + head +
                               (n == 30 ? "00300230" : "0030011") + Repeat(recipient, n);
      // Ten digits and the terminating zero.
      char header[11];
      // The number 001 is shared by the packets of one request. The length follows from the body:
      // 0823 for thirty recipients, 0126 for one.
      std::snprintf(header, sizeof header, "320001%04zu", body.size());
      EXPECT_EQ(f.wire.packets[k], header + body) << "packet " << k;
    }
    // However many packets there are, the request has one entry, and they are counted together
    // there.
    EXPECT_EQ(static_cast<std::size_t>(f.table.Find(1)->nPending), c.perPacket.size());
  }
}

// Uses literals where the test above computes its expectation, so the sizes are checked without
// relying on that arithmetic.
TEST(RequestBodies, ThirtyOneRecipientsLiterally) {
  Fixture f;
  VoiceMsgContent m;
  m.sendPhone = "0212345678";
  m.userName = "Kim";
  m.title = "T";
  ASSERT_EQ(f.sender.SendVoiceMsgRecord(f.ctx, 107000102, m, Phones(31)).nErr, 0);
  ASSERT_EQ(f.wire.packets.size(), 2u);
  // 7 + 88 bytes of mark and body head, 8 of the count, 24 per recipient.
  EXPECT_EQ(f.wire.packets[0].substr(0, 17),
            "3200010823"
            "0010011");
  // 95 + 8 + 30 * 24 = 823 for the body, with the header on top.
  EXPECT_EQ(f.wire.packets[0].size(), 10u + 823u);
  // With one recipient the count field is a byte shorter than with thirty, so the body has 95 + 7
  // + 24 = 126 bytes.
  EXPECT_EQ(f.wire.packets[1],
            "3200010126"
            "0010010" SP
            "0070100212345678"
            "108003Kim"
            "152001T"
            "241001N"
            "08702000000000000000000000"
            "0030011"
            "00801101011112222"
            "0580010");
  EXPECT_EQ(f.table.Find(1)->nPending, 2);
  // The next request takes the next number.
  EXPECT_EQ(f.sender.SendTtsMentGet(f.ctx).nSeqNo, 2);
}

// Padding and cutting both happen at the right end, so the leading digits of the date keep their
// places.
TEST(RequestBodies, ReserveTimeIsExactlyTwentyCharacters) {
  const struct {
    const char* given;
    const char* sent;
  } cases[] = {
      {"", "00000000000000000000"},
      {"20240501123000000", "20240501123000000000"},
      {"20240501123000000999", "20240501123000000999"},
      {"2024050112300000099912345", "20240501123000000999"},  // cut to 20
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    Fixture f;
    ASSERT_EQ(f.sender.SendSmsCheck(f.ctx, true, 103000001, 0, "GNR", c.given).nErr, 0);
    ASSERT_EQ(f.wire.packets.size(), 1u);
    // The length 0065 holds for each of the cases because the time field is 6 + 20 = 26 bytes
    // whatever was given. The literals join first, and the time is appended at run time.
    EXPECT_EQ(f.wire.packets[0], std::string("3080010065" SP "0280010"
                                             "166003GNR"
                                             "087020") +
                                     c.sent);
  }
}

// A refused send still counts as pending: the entry then waits for good.
TEST(RequestBodies, RefusedSendsAreCountedAllTheSame) {
  Fixture f;
  f.wire.result = -1;
  const RequestResult r = f.sender.SendVmsDel(f.ctx, kThreeVmsTimes);
  // The two results are separate: nErr stays 0 because the request could be built and registered,
  // while nSendResult passes on what the send function returned.
  EXPECT_EQ(r.nErr, 0);
  EXPECT_EQ(r.nSendResult, -1);
  EXPECT_EQ(r.nPackets, 3);
  EXPECT_EQ(f.table.Find(1)->nPending, 3);
}

// An answer may come back before the sending thread runs again: all packets
// are counted before the first is handed over, so releasing each answer at
// once finds the request finished only after its last packet.
TEST(RequestBodies, EachPacketIsCountedBeforeItIsHandedOver) {
  // Set up without a Fixture, because the send function itself has to reach the table.
  CRequestTable table;
  std::vector<int> pendingAfterAnswer;
  CRequestSender sender(table, [&](const char*, int) {
    // ReleasePending returns what is left. Three packets counted up front give 2, 1, 0; counting
    // each one just before it goes out would give 0 every time, and the request would look
    // finished after its first answer.
    pendingAfterAnswer.push_back(table.ReleasePending(1));  // the answer, right away
    return 0;
  });
  RequestContext ctx{"SID0123456", 2};
  ASSERT_EQ(sender.SendVmsDel(ctx, kThreeVmsTimes).nErr, 0);
  EXPECT_EQ(pendingAfterAnswer, (std::vector<int>{2, 1, 0}));
}

// A request that cannot be built whole registers and sends nothing, not even
// the packets before the one that does not fit.
TEST(RequestBodies, RequestsThatDoNotFitAreRefusedWhole) {
  const std::string longText(1000, 'x');  // one byte more than a tag can carry
  // The first item would make a valid packet, so this case tells a check of the whole request from
  // one made packet by packet.
  const BarrPhoneItem secondTooLong[] = {{"0212345678", "ok"}, {"0311112222", longText}};
  // The batch itself fits. The case that uses it overflows through its recipients: 600 * 17 =
  // 10200 bytes.
  const SmsBulkBatch batch{"0212345678", "0212345678", "hi",  "1.2.3.4", "10.0.0.5",
                           "AA",         true,         "GNR", 1};
  const struct {
    const char* name;
    std::function<RequestResult(Fixture&)> send;
    int err;
  } cases[] = {
      {"value over 999 bytes",
       [&](Fixture& f) { return f.sender.SendTtsPreListening(f.ctx, longText); }, kErrPacketFull},
      {"second item of a multi-item request",
       [&](Fixture& f) { return f.sender.SendBarrPhoneAdd(f.ctx, secondTooLong); }, kErrPacketFull},
      {"body over 9989 bytes",
       [&](Fixture& f) { return f.sender.SendSmsBulkSend(f.ctx, 103000004, batch, Phones(600)); },
       kErrPacketFull},
      {"session id over 999 bytes",
       [&](Fixture& f) {
         // The session id is a field like the others, so the three-digit length limits it as well.
         return f.sender.SendUserPosList({longText, 2});
       },
       kErrPacketFull},
      {"no items to delete", [](Fixture& f) { return f.sender.SendVoiceMsgDel(f.ctx, {}); },
       kErrRequestArgs},
      {"no recipients", [](Fixture& f) { return f.sender.SendVoiceMsgTts(f.ctx, 1, {}, {}); },
       kErrRequestArgs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const RequestResult r = c.send(f);
    EXPECT_EQ(r.nErr, c.err);
    EXPECT_EQ(r.nPackets, 0);
    EXPECT_TRUE(f.wire.packets.empty());
    // An entry left behind here would wait for answers to packets that never went out.
    EXPECT_EQ(f.table.Size(), 0u);
  }
}

// Calls Send directly, with argument lists that the typed methods do not produce.
TEST(RequestBodies, GenericEntryChecksTheArgumentsAgainstTheTable) {
  const RequestBody* login = FindRequestBody(OP_LOGIN);
  const RequestBody* del = FindRequestBody(OP_CLICKTOSMS_RESERVESMS_DEL);
  // Both entries are dereferenced in the loop below.
  ASSERT_NE(login, nullptr);
  ASSERT_NE(del, nullptr);
  // The kinds the login entry expects, in order: text, text, number, boolean, text.
  const Arg goodLogin[] = {"alice", "secret", 1, true, "10.0.0.5"};
  // The check goes by kind and position, so true is not accepted as a number even though C++ would
  // convert it.
  const Arg swapped[] = {"alice", "secret", true, 1, "10.0.0.5"};
  const Arg tooFew[] = {"alice", "secret", 1, true};
  // This request takes items of a number and a text, so three values are one and a half items.
  const Arg halfItem[] = {7, "01011112222", 8};
  // As text, the 7 would look the same on the wire, but its kind does not match and the request is
  // refused.
  const Arg wrongItem[] = {"7", "01011112222"};
  const struct {
    const char* name;
    const RequestBody* body;
    // Spans do not own anything, so the arrays above have to outlive the cases.
    std::span<const Arg> values;
    std::span<const Arg> items;
    int err;
  } cases[] = {
      {"good", login, goodLogin, {}, 0},
      {"kinds swapped", login, swapped, {}, kErrRequestArgs},
      {"too few values", login, tooFew, {}, kErrRequestArgs},
      {"items on a request without items", login, goodLogin, halfItem, kErrRequestArgs},
      {"half an item", del, {}, halfItem, kErrRequestArgs},
      {"item of the wrong kind", del, {}, wrongItem, kErrRequestArgs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    RequestArgs args;
    args.values = c.values;
    args.items = c.items;
    const RequestResult r = f.sender.Send(*c.body, f.ctx, args);
    EXPECT_EQ(r.nErr, c.err);
    // A good request gives one packet and one entry, a refused one neither.
    EXPECT_EQ(f.wire.packets.size(), c.err == 0 ? 1u : 0u);
    EXPECT_EQ(f.table.Size(), c.err == 0 ? 1u : 0u);
  }
}

// A packet built elsewhere goes out under the next number, counted before it
// is handed over, registered as the entry registers; one that cannot be a
// packet registers nothing.
TEST(RequestBodies, BuiltPacketsAreRegisteredLikeTheEnginesOwn) {
  Fixture f;
  std::string other = "000000000";  // shorter than a header
  // Takes number 1, so the built packet further down must get 2. The refused packet between them
  // must not use up a number.
  ASSERT_EQ(f.sender.SendSmsCheck(f.ctx, false, 1, 1, "GNR", "").nSeqNo, 1);
  const RequestBody& bulk = *FindRequestBody(OP_CLICKTOSMS_BULK_SEND);
  RequestArgs args;
  args.requestId = 103000103;
  EXPECT_EQ(SendBuiltPacket(bulk, args, other, f.table, f.wire.Fn()).nErr, kErrRequestArgs);
  // The number is still 000 at this point. The length 0016 already covers the session field and
  // has to stay as it is.
  std::string packet = "4090000016" SESS;
  std::vector<int> pendingWhenSent;
  // Looks into the table from inside the send function, where the order of counting and handing
  // over can be observed, and then passes the packet on to the recorder.
  const RequestResult r = SendBuiltPacket(bulk, args, packet, f.table, [&](const char* d, int n) {
    pendingWhenSent.push_back(f.table.Find(2)->nPending);
    return f.wire.Fn()(d, n);
  });
  EXPECT_EQ(r.nErr, 0);
  EXPECT_EQ(r.nSeqNo, 2);
  EXPECT_EQ(r.nPackets, 1);
  EXPECT_EQ(pendingWhenSent, std::vector<int>{1});
  // The three digits of the number have changed from 000 to 002, and nothing else.
  EXPECT_EQ(f.wire.packets.back(), "4090020016" SESS);
  // The request id comes from args, as the packet does not contain it.
  EXPECT_EQ(f.table.Find(2)->nRequestId, 103000103);
  EXPECT_EQ(f.table.Find(2)->bNotify, 0);
  // The SMS check and the built packet; the refused one left no entry.
  EXPECT_EQ(f.table.Size(), 2u);
}

}  // namespace
}  // namespace vonaril
