// The SMS members through IDispatch, against the gateway stand-in: segments,
// staging, the send and reservation chains with their pauses and refusals,
// the boxes, the notices and the marker, the phone-owner page.
#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include "platform/base/codepage.h"
#include "protocol/codes.h"
#include "protocol/seen_time.h"
#include "sim/gateway/sms_behaviour.h"
#include "tests/object_fixture.h"

namespace vonaril::testing {
namespace {

using namespace std::chrono_literals;

// Drives the SMS members as a script host does and checks them from three sides: the code pair a
// call returns at once, the events that follow, and the packets and boxes at the gateway peer. A
// test activates a phone, stages recipients or ids, and makes the call; a send then passes a check
// and a bulk check before its bulk packets go out, each with its own event. The staged lists and
// the call-rate slot outlive a call, so tests clear or re-use the lists on purpose and shift the
// clock between calls.
constexpr DISPID kEvLimit = 0x1f5, kEvFree = 0x1f6, kEvSend = 0x1f7, kEvReserve = 0x1f8,
                 kEvSendResult = 0x1f9, kEvRecv = 0x1fa, kEvSendBoxList = 0x1fb,
                 kEvSendBoxDelete = 0x1fe;

// One tag as it stands on the wire: three digits of code, three digits of length, then the value.
// The length counts bytes, so "hello" is written as 005hello after its code; three digits leave
// room for at most 999 bytes.
std::string Tag(int code, const std::string& value) {
  char head[8];
  std::snprintf(head, sizeof head, "%03d%03zu", code, value.size());
  return head + value;
}

// Puts the ten-digit head before a body: three digits of operation, three of sequence number, four
// of body length in bytes. Callers pass the sequence number of the packet they compare with.
std::string Packet(int op, int seq, const std::string& body) {
  char head[16];
  std::snprintf(head, sizeof head, "%03d%03d%04zu", op, seq, body.size());
  return head + body;
}

// An eleven-digit number that differs for each i, so that a packet's recipients reveal which part
// of the list it took: 1 gives 01000000001, 120 gives 01000000120.
std::string Number(int i) {
  char s[16];
  std::snprintf(s, sizeof s, "010%08d", i);
  return s;
}

// The wall clock at a local time.
plat::WallTime LocalTime(int y, int mo, int d, int h, int mi) {
  // Month and year are converted to the offsets mktime expects, so February 2027 becomes month 1
  // of year 127. A tm_isdst of -1 lets mktime work out daylight saving for that date; a fixed 0
  // could shift the result by an hour.
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class Sms : public ObjectFixture {
 protected:
  Sms() : ObjectFixture(2) {}

  // Dereferences the lookup directly, so the peer must exist and carry this behaviour before a
  // test calls it.
  sim::SmsBehaviour& Gateway() { return *peer_->Behaviour<sim::SmsBehaviour>(); }

  // SMS_Send and SMS_Reserve share a call-rate slot of one second.
  static void NextSlot() { plat::ShiftClock(1100ms); }

  // Stages the numbers from up to from + n - 1 with an empty text, which fits broadcast mode only;
  // individual mode refuses an empty text. A failed ASSERT leaves this helper, not the test that
  // called it.
  void AddRecipients(int from, int n) {
    for (int i = from; i < from + n; ++i)
      ASSERT_EQ(Codes{}, Call("SMS_Send_CalleePhone_Add", {Number(i), ""})) << i;
  }

  // A member by name with integer arguments only (no out-parameters): a
  // *_ClearAll, or GetData_SMSShortMsgCntGetInfo; the result as text,
  // "<null>" for a null BSTR.
  std::string Invoke(const char* member, WORD flags, std::vector<long> args = {}) {
    std::string text;
    // The calls are made through OnHost, and the lambda fills text by reference. An ASSERT that
    // fails inside returns from the lambda only, so the caller then gets an empty text along with
    // the recorded failure.
    OnHost([&] {
      plat::com::BStr name = plat::com::BStr::FromUtf8(member);
      LPOLESTR names[] = {name.get()};
      DISPID id = 0;
      ASSERT_EQ(S_OK, obj_->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << member;
      std::vector<VARIANT> in(args.size());
      for (std::size_t i = 0; i < args.size(); ++i) {
        VariantInit(&in[i]);
        in[i].vt = VT_I4;
        // DISPPARAMS holds the arguments last first: {3, 7} is stored as 7, 3. The variants are
        // plain VT_I4 and own nothing that would need clearing.
        in[i].lVal = args[args.size() - 1 - i];
      }
      DISPPARAMS dp{in.data(), nullptr, static_cast<UINT>(in.size()), 0};
      plat::com::Variant v;
      ASSERT_EQ(S_OK, obj_->Invoke(id, IID_NULL, 0, flags, &dp, &v, nullptr, nullptr)) << member;
      // A null BSTR and an empty one both mean an empty string in COM, but the tests need to tell
      // a missing row from an empty segment.
      text = v.vt == VT_BSTR && v.bstrVal == nullptr ? "<null>" : Text(v);
    });
    return text;
  }
  std::string Segment(long row) {
    // Reads one zero-based row of the table that the latest SMS_ShortMsgCnt_GetInfo filled, so the
    // order of the two calls matters.
    return Invoke("GetData_SMSShortMsgCntGetInfo", DISPATCH_PROPERTYGET, {row});
  }
  void Clear(const char* member) { Invoke(member, DISPATCH_METHOD); }

  // Every event of id, waiting until there are n.
  std::vector<Received> WaitEvents(DISPID id, std::size_t n, std::chrono::milliseconds t = kWait) {
    // Polls until n events are there or the time is up and then returns what it has, possibly
    // fewer or more than n, so callers must check the size. The deadline uses the real steady
    // clock, which a shifted clock seam does not move.
    const auto until = std::chrono::steady_clock::now() + t;
    while (Events(id).size() < n && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    return Events(id);
  }

  // The packets of op received so far.
  std::vector<sim::ReceivedPacket> PacketsOf(int op) const {
    std::vector<sim::ReceivedPacket> out;
    for (sim::ReceivedPacket& p : peer_->Packets())
      if (p.op == op) out.push_back(std::move(p));
    return out;
  }
  // Same contract as WaitEvents: after kWait the result may be short. It lets a test act while a
  // chain is still running, before the matching events have been counted.
  std::vector<sim::ReceivedPacket> WaitPackets(int op, std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (PacketsOf(op).size() < n && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(5ms);
    return PacketsOf(op);
  }
  // A bulk packet repeats the recipient tag once per number, so the tags are walked in order
  // instead of looking up a single value.
  static std::vector<std::string> Recipients(const sim::ReceivedPacket& p) {
    std::vector<std::string> out;
    for (const sim::WireTag& t : p.tags)
      if (t.code == TAG_RECV_PHONE) out.push_back(t.value);
    return out;
  }

  // Rows read inside the handler of a list event: "id:number" per row.
  struct RowLog {
    // Guards events, which the event handler appends to while the test thread waits on cv.
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::vector<std::string>> events;
    // Returns a copy made under the lock. On a timeout it holds fewer than n entries, so callers
    // either check the size or index with at(), which throws.
    std::vector<std::vector<std::string>> WaitFor(std::size_t n) {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait_for(lock, kWait, [&] { return events.size() >= n; });
      return events;
    }
  };
  void ReadRowsOf(DISPID event, const char* accessor, std::vector<const char*> columns,
                  std::size_t keyArg, RowLog& log) {
    // Everything but the log is captured by value, since the handler runs after this function has
    // returned; the log is captured by reference and must outlive the handler's use.
    SetHandler([=, this, &log](const Received& r) {
      if (r.id != event) return S_OK;
      // The row count is the argument right before the key: with keyArg 13 the key is args[13] and
      // the count args[12]; with 5 they are args[5] and args[4].
      const long key = std::stol(r.args.at(keyArg)), count = std::stol(r.args.at(keyArg - 1));
      std::vector<std::string> rows;
      for (long i = 0; i < count; ++i) {
        std::string row;
        for (const char* c : columns) {
          if (!row.empty()) row += ':';
          row += Cell(accessor, key, i, c);
        }
        rows.push_back(row);
      }
      // Locked only after all cells have been read, so no call into the object is made while the
      // mutex is held.
      std::lock_guard<std::mutex> lock(log.mu);
      log.events.push_back(std::move(rows));
      log.cv.notify_all();
      return S_OK;
    });
  }
};

// A segment holds at most 80 bytes in code page 949, and a two-byte character that would straddle
// the limit moves whole into the next one.
TEST_F(Sms, SegmentsAreCutAtCharacterStarts) {
  // Before Login the table cannot be read: the state code comes back.
  EXPECT_EQ("-100101", Segment(0));
  ASSERT_NO_FATAL_FAILURE(Activate());
  // The single leading byte puts every two-byte syllable at an odd offset, so one of them falls
  // across byte 80. Without it 40 syllables would fill 80 bytes exactly and no character would
  // need moving.
  std::string hangul = "a";
  for (int i = 0; i < 40; ++i) hangul += "가";
  struct Case {
    std::string text;
    long count;
    std::string first, second;
  } cases[] = {
      {"", 1, "", ""},
      {std::string(81, 'x'), 2, std::string(80, 'x'), "x"},
      // 81 bytes in code page 949: the 40th syllable does not fit the first
      // segment, which keeps 79 bytes.
      {hangul, 2, hangul.substr(0, 1 + 39 * 3), "가"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((Codes{c.count, 0}), Call("SMS_ShortMsgCnt_GetInfo", {c.text})) << c.text;
    EXPECT_EQ(c.first, Segment(0));
    // With a one-segment text, row 1 reads as empty and not as null: the rows up to the last
    // possible one exist, whatever the count.
    EXPECT_EQ(c.second, Segment(1));
  }
  // Still the table of the last case: 1 byte plus 39 syllables of 2 bytes make 79. In UTF-8 the
  // same segment is 118 bytes, so it has to be converted before measuring.
  EXPECT_EQ(79u, plat::Utf8ToAnsi(Segment(0)).size());
  EXPECT_EQ("<null>", Segment(10));
  // 900 bytes would need twelve segments of 80, but the count stops at 10, which agrees with row
  // 10 being the first one without a value.
  EXPECT_EQ((Codes{10, 0}), Call("SMS_ShortMsgCnt_GetInfo", {std::string(900, 'y')}));
  // A null text is an error in argument 1, whereas the empty text above counts as one segment.
  EXPECT_EQ((Codes{-100401, 1}), Call("SMS_ShortMsgCnt_GetInfo", {NullText{}}));
}

// With -100401 the second code gives the position of the bad argument: 1 for the number, 2 for the
// text. A number may contain hyphens; a text must be absent in broadcast mode and present in
// individual mode.
TEST_F(Sms, StagingChecksItsArguments) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  struct Case {
    long broadcast;
    std::vector<Arg> args;
    Codes expected;
  } cases[] = {
      {1, {"0101234", ""}, {-100401, 1}},
      {1, {"0101234567890123456789012345678", ""}, {-100401, 1}},
      {1, {"00821012345678", ""}, {-250501, 1}},
      {1, {"01012345678", "text"}, {-100401, 2}},
      {1, {"010-1234-5678", NullText{}}, {0, 0}},
      {0, {"01012345678", ""}, {-100401, 2}},
      {0, {"01012345678", std::string(791, 'z')}, {-100401, 2}},
      {0, {"01012345678", std::string(100, 'z')}, {0, 0}},
  };
  for (const Case& c : cases) {
    // Set for every case, because the table mixes both modes. Switching the mode keeps what has
    // been staged in the other one, which the counts below rely on.
    ASSERT_EQ(Codes{}, Call("SMS_SetSendMode", {c.broadcast}));
    // The failure message reads the first argument as const char*, so every case has to give its
    // number as a literal; another alternative would make std::get throw.
    EXPECT_EQ(c.expected, Call("SMS_Send_CalleePhone_Add", c.args))
        << "mode " << c.broadcast << " " << std::get<const char*>(c.args[0]);
  }
  // One recipient in broadcast mode; two segments of one message in
  // individual mode. Each mode counts its own list, and clears only it.
  EXPECT_EQ("2", Property("nSMS_Send_CalleePhone_AddCnt"));
  ASSERT_EQ(Codes{}, Call("SMS_SetSendMode", {1L}));
  EXPECT_EQ("1", Property("nSMS_Send_CalleePhone_AddCnt"));
  Clear("SMS_Send_CalleePhone_ClearAll");
  EXPECT_EQ("0", Property("nSMS_Send_CalleePhone_AddCnt"));
  ASSERT_EQ(Codes{}, Call("SMS_SetSendMode", {0L}));
  EXPECT_EQ("2", Property("nSMS_Send_CalleePhone_AddCnt"));
  // In individual mode each staged entry has its own text, so a text given to SMS_Send itself is
  // refused.
  EXPECT_EQ((Codes{-100401, 2}), Call("SMS_Send", {"text in individual mode"}));
}

// Compares whole raw packets, so the order of the tags, their lengths and the absence of
// additional tags are all part of what is checked.
TEST_F(Sms, BroadcastToThreeGoesOutAsTheGatewayExpects) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  RowLog log;
  // Argument 13 of the send event is the key to its rows and argument 12 their count.
  ReadRowsOf(kEvSend, "GetData_SMSSend", {"nSMSID", "szCalleePhone"}, 13, log);
  AddRecipients(1, 3);
  EXPECT_EQ((Codes{3, 0}), Call("SMS_Send", {"hello"}));
  const std::vector<std::vector<std::string>> rows = log.WaitFor(1);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"5001:01000000001", "5002:01000000002", "5003:01000000003"}),
            rows[0]);
  const Received ev = Events(kEvSend).at(0);
  EXPECT_EQ("0", ev.args[0]);  // nResult
  EXPECT_EQ("0", ev.args[1]);  // nSubResult
  EXPECT_EQ("3", ev.args[2]);  // nSMSCnt
  EXPECT_EQ("3", ev.args[3]);  // nSentSMSCnt
  EXPECT_EQ("1000", ev.args[6]);
  EXPECT_EQ("hello", ev.args[11]);
  EXPECT_EQ(17u, ev.args[10].size());  // bstrSendTime

  const sim::ReceivedPacket check = PacketsOf(OP_CLICKTOSMS_CHECK).at(0);
  // The session id is made up at login, so it is read from the packet and then put into the
  // expected bytes of all three packets.
  const std::string session = sim::TagValue(check.tags, TAG_SESSION_ID);
  const std::string sp = Tag(TAG_SESSION_ID, session) + Tag(TAG_POSITION_CODE, "11");
  // An immediate send fills the reserve time with twenty zeros; a reservation puts its date there.
  EXPECT_EQ(Packet(OP_CLICKTOSMS_CHECK, check.seq,
                   sp + Tag(TAG_SMS_CNT, "3") + Tag(TAG_SMS_TYPE, "GNR") +
                       Tag(TAG_RESERVE_TIME, std::string(20, '0'))),
            check.raw);
  const sim::ReceivedPacket bulk = PacketsOf(OP_CLICKTOSMS_BULK_CHECK).at(0);
  EXPECT_EQ(Packet(OP_CLICKTOSMS_BULK_CHECK, bulk.seq, sp + Tag(TAG_SMS_CNT, "3")), bulk.raw);
  const sim::ReceivedPacket send = PacketsOf(OP_CLICKTOSMS_BULK_SEND).at(0);
  // The two IP addresses and the MAC address depend on the machine, so they are copied from the
  // packet itself. That checks their place and length encoding, not their values.
  std::string body =
      sp + Tag(TAG_SEND_PHONE, "07011110001") + Tag(TAG_REPLY_PHONE, "07011110001") +
      Tag(TAG_MESSAGE, "hello") + Tag(TAG_IP_ADDR, sim::TagValue(send.tags, TAG_IP_ADDR)) +
      Tag(TAG_INTERNAL_IP_ADDR, sim::TagValue(send.tags, TAG_INTERNAL_IP_ADDR)) +
      Tag(TAG_MAC_ADDR, sim::TagValue(send.tags, TAG_MAC_ADDR)) + Tag(TAG_SMS_SAVE, "Y") +
      Tag(TAG_SMS_TYPE, "GNR") + Tag(TAG_REQ_ID, "1") + Tag(TAG_DATA_NUM, "3");
  // The recipients come last, one tag each, and match the number given in TAG_DATA_NUM.
  for (int i = 1; i <= 3; ++i) body += Tag(TAG_RECV_PHONE, Number(i));
  EXPECT_EQ(Packet(OP_CLICKTOSMS_BULK_SEND, send.seq, body), send.raw);
}

// 120 recipients times two segments make 240 messages. Packets take at most 50 recipients and
// never mix segments, so each segment goes out as 50, 50 and 20.
TEST_F(Sms, ABroadcastOf240MessagesPausesBeforeItsSecondSegment) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  AddRecipients(1, 120);
  const std::string text = std::string(80, 'a') + std::string(20, 'b');
  EXPECT_EQ((Codes{240, 0}), Call("SMS_Send", {text}));
  const std::vector<Received> events = WaitEvents(kEvSend, 6);
  ASSERT_EQ(6u, events.size());
  const std::vector<sim::ReceivedPacket> sends = PacketsOf(OP_CLICKTOSMS_BULK_SEND);
  ASSERT_EQ(6u, sends.size());
  const std::size_t groups[] = {50, 50, 20, 50, 50, 20};
  const char* sent[] = {"50", "100", "120", "170", "220", "240"};
  for (std::size_t i = 0; i < 6; ++i) {
    const std::vector<std::string> to = Recipients(sends[i]);
    ASSERT_EQ(groups[i], to.size()) << i;
    // i % 3 is the group within its segment, so the groups start at recipients 1, 51 and 101, and
    // the second segment starts over at 1.
    EXPECT_EQ(Number(1 + static_cast<int>(i % 3) * 50), to.front()) << i;
    EXPECT_EQ(std::to_string(i + 1), sim::TagValue(sends[i].tags, TAG_REQ_ID));
    EXPECT_EQ(i < 3 ? text.substr(0, 80) : text.substr(80),
              sim::TagValue(sends[i].tags, TAG_MESSAGE));
    EXPECT_EQ("240", events[i].args[2]);
    // The sent count runs on across segments: 120 after the first one, then 170, 220 and 240.
    EXPECT_EQ(sent[i], events[i].args[3]);
  }
  // The pause before the new segment, and none between groups of one segment.
  const auto gap = [&](std::size_t i) { return sends[i].at - sends[i - 1].at; };
  EXPECT_GE(gap(3), 2000ms);
  // Compared with half the long pause instead of a fixed time, which leaves room for delays on a
  // loaded machine.
  for (std::size_t i : {1u, 2u, 4u, 5u}) EXPECT_LT(gap(i), gap(3) / 2) << i;
}

// The first event argument tells which step refused: 308 for the check, 411 for the bulk check,
// 409 for the bulk send. The two recipients stay staged after a refusal, so each new send again
// returns 2.
TEST_F(Sms, RefusalsEndTheChainWithTheirOperation) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  AddRecipients(1, 2);
  peer_->Refuse(OP_CLICKTOSMS_CHECK, 77, 1);
  EXPECT_EQ((Codes{2, 0}), Call("SMS_Send", {"one"}));
  // Waited for before the next fault is set up, so that the first chain has ended and cannot meet
  // it.
  ASSERT_EQ(1u, WaitEvents(kEvSend, 1).size());
  // Here the answer itself succeeds and only the check result in it is 5, so the event has 0 as
  // its second argument and 5 as its fifth. A refused packet puts its code in the second.
  Gateway().SetCheckResult(OP_CLICKTOSMS_BULK_CHECK, 5, 1);
  NextSlot();
  EXPECT_EQ((Codes{2, 0}), Call("SMS_Send", {"two"}));
  const std::vector<Received> ev = WaitEvents(kEvSend, 2);
  ASSERT_EQ(2u, ev.size());
  EXPECT_EQ((std::vector<std::string>{"308", "77", "0", "0", "0"}),
            std::vector<std::string>(ev[0].args.begin(), ev[0].args.begin() + 5));
  EXPECT_EQ((std::vector<std::string>{"411", "0", "0", "0", "5"}),
            std::vector<std::string>(ev[1].args.begin(), ev[1].args.begin() + 5));
  EXPECT_EQ("1000", ev[1].args[6]);  // the limits of the successful check before it
  peer_->Refuse(OP_CLICKTOSMS_BULK_SEND, 88, 1);
  NextSlot();
  EXPECT_EQ((Codes{2, 0}), Call("SMS_Send", {"three"}));
  const std::vector<Received> ev3 = WaitEvents(kEvSend, 3);
  ASSERT_EQ(3u, ev3.size());
  EXPECT_EQ("409", ev3[2].args[0]);
  EXPECT_EQ("88", ev3[2].args[1]);
  // Only the third send got as far as a bulk packet; the two earlier chains ended at their checks.
  EXPECT_EQ(1u, PacketsOf(OP_CLICKTOSMS_BULK_SEND).size());
}

TEST_F(Sms, AnAnswerNamingNoItemOfTheBatchCountsForThePacketJustSent) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  AddRecipients(1, 120);
  sim::AnswerScript wrong;
  // No packet of this batch has request id 999, since ids count up from 1. The sent count must
  // still advance by the size of the packet just sent.
  wrong.tags = {{TAG_REQ_ID, "999"}};
  peer_->ScriptAnswer(OP_CLICKTOSMS_BULK_SEND, wrong);
  EXPECT_EQ((Codes{120, 0}), Call("SMS_Send", {"one segment"}));
  const std::vector<Received> ev = WaitEvents(kEvSend, 3);
  ASSERT_EQ(3u, ev.size());
  const char* sent[] = {"50", "100", "120"};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(sent[i], ev[i].args[3]) << i;
}

TEST_F(Sms, ReservationsCheckTheirTimeAndCount) {
  // The latest allowed time depends on today, so the date is fixed: 40 days after 10 February 2027
  // is 22 March, and the accepted case uses the last minute of that day.
  plat::FixWallTime(LocalTime(2027, 2, 10, 9, 30));
  ASSERT_NO_FATAL_FAILURE(Activate());
  AddRecipients(1, 3);
  const struct {
    const char* when;
    Codes expected;
  } cases[] = {
      {"202703242359", {-100401, 2}},  // 42 days ahead (the deadline is 22 March, 23:59)
      {"202702290900", {-100401, 2}},  // 2027 is no leap year
      {"202602200900", {-100401, 2}},  // last year
      {"2027022009", {-100401, 2}},    // not 12 digits
      {"2027-03-22", {-100401, 2}},    // 12 bytes, but not 12 digits
      {"202703222359", {3, 0}},
  };
  for (const auto& c : cases) {
    // Needed before every call, refused ones included, because a refused call takes the slot too.
    NextSlot();
    EXPECT_EQ(c.expected, Call("SMS_Reserve", {"see you", c.when})) << c.when;
  }
  // One event for six calls: the five refused ones start no chain.
  const std::vector<Received> ev = WaitEvents(kEvReserve, 1);
  ASSERT_EQ(1u, ev.size());
  EXPECT_EQ((std::vector<std::string>{"0", "0", "3", "3", "0"}),
            std::vector<std::string>(ev[0].args.begin(), ev[0].args.begin() + 5));
  const sim::ReceivedPacket check = PacketsOf(OP_CLICKTOSMS_CHECK).at(0);
  EXPECT_EQ("RSV", sim::TagValue(check.tags, TAG_SMS_TYPE));
  // The twelve digits of the argument are padded with eight zeros to the twenty the tag holds.
  EXPECT_EQ("20270322235900000000", sim::TagValue(check.tags, TAG_RESERVE_TIME));
  const sim::ReceivedPacket rsv = PacketsOf(OP_CLICKTOSMS_RESERVE).at(0);
  EXPECT_EQ("20270322235900000000", sim::TagValue(rsv.tags, TAG_RESERVE_TIME));
  EXPECT_EQ(3u, Recipients(rsv).size());
  EXPECT_EQ(3u, Gateway().BoxOf(11, sim::SmsBehaviour::kReserved).size());

  // The three recipients already reserved for are still staged, so 198 more make 201, which is
  // over the limit; the second code reports that count.
  AddRecipients(4, 198);
  NextSlot();
  EXPECT_EQ((Codes{-100403, 201}), Call("SMS_Reserve", {"see you", "202703010900"}));
  NextSlot();
  // The list is still too long here, yet the error names the empty text: the arguments are checked
  // before the count.
  EXPECT_EQ((Codes{-100401, 1}), Call("SMS_Reserve", {"", "202703010900"}));
}

TEST_F(Sms, IndividualMessagesAreSentOnceAndPausedPerNumber) {
  // Keeps the reservation date at the end of the test ten days ahead, so that the call is refused
  // for having nothing left to send and not for its time.
  plat::FixWallTime(LocalTime(2027, 2, 10, 9, 30));
  ASSERT_NO_FATAL_FAILURE(Activate());
  ASSERT_EQ(Codes{}, Call("SMS_SetSendMode", {0L}));
  ASSERT_EQ(Codes{}, Call("SMS_Send_CalleePhone_Add", {"01011112222", std::string(100, 'm')}));
  ASSERT_EQ(Codes{}, Call("SMS_Send_CalleePhone_Add", {"01033334444", "short"}));
  // The 100-byte text takes two segments and the short one takes one, which makes 3. Unlike a
  // broadcast, each packet here goes to a single number.
  EXPECT_EQ((Codes{3, 0}), Call("SMS_Send", {""}));
  ASSERT_EQ(3u, WaitEvents(kEvSend, 3).size());
  const std::vector<sim::ReceivedPacket> sends = PacketsOf(OP_CLICKTOSMS_BULK_SEND);
  ASSERT_EQ(3u, sends.size());
  EXPECT_EQ("01011112222", Recipients(sends[1]).at(0));
  EXPECT_EQ("short", sim::TagValue(sends[2].tags, TAG_MESSAGE));
  EXPECT_GE(sends[1].at - sends[0].at, 100ms);  // two messages to one number
  EXPECT_EQ("3", Events(kEvSend).back().args[3]);
  // Everything staged was sent: a second send has nothing left.
  NextSlot();
  EXPECT_EQ((Codes{-250602, 0}), Call("SMS_Send", {""}));
  NextSlot();
  // SMS_Reserve finds the same list used up but has a code of its own for it, -250702 instead of
  // -250602.
  EXPECT_EQ((Codes{-250702, 0}), Call("SMS_Reserve", {"", "202702201200"}));
}

// A chain has to work on its own copy of the recipients and text: the staged list is emptied and
// refilled while the first batch is still half sent.
TEST_F(Sms, ASecondSendWhileTheFirstRunsLeavesBothBatchesWhole) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  AddRecipients(1, 120);
  const std::string first = std::string(80, 'a') + "b";
  EXPECT_EQ((Codes{240, 0}), Call("SMS_Send", {first}));
  // Three packets are the whole first segment, 50 + 50 + 20, so the chain is now in the pause
  // before its second.
  ASSERT_EQ(3u, WaitPackets(OP_CLICKTOSMS_BULK_SEND, 3).size());
  // The first chain now waits before its second segment; the list it was
  // made from is replaced and sent again with another text.
  Clear("SMS_Send_CalleePhone_ClearAll");
  AddRecipients(500, 3);
  // Switching the mode back and forth must neither disturb the waiting chain nor lose the three
  // new recipients.
  ASSERT_EQ(Codes{}, Call("SMS_SetSendMode", {0L}));
  ASSERT_EQ(Codes{}, Call("SMS_SetSendMode", {1L}));
  plat::ShiftClock(1100ms);
  EXPECT_EQ((Codes{3, 0}), Call("SMS_Send", {"second"}));
  // Six events for the first batch and one for the second.
  ASSERT_EQ(7u, WaitEvents(kEvSend, 7).size());

  std::vector<std::string> a, b;
  for (const sim::ReceivedPacket& p : PacketsOf(OP_CLICKTOSMS_BULK_SEND)) {
    const std::string text = sim::TagValue(p.tags, TAG_MESSAGE);
    std::vector<std::string>& into = text == "second" ? b : a;
    // Marks each recipient with the first letter of its text, a, b or s, so that a number sent
    // with the wrong segment or batch shows up in the comparison.
    for (const std::string& r : Recipients(p)) into.push_back(text.substr(0, 1) + r);
  }
  std::vector<std::string> wantA, wantB;
  for (const char* seg : {"a", "b"})
    for (int i = 1; i <= 120; ++i) wantA.push_back(seg + Number(i));
  for (int i = 500; i < 503; ++i) wantB.push_back("s" + Number(i));
  EXPECT_EQ(wantA, a);
  EXPECT_EQ(wantB, b);
  // Each chain counted its own batch to the end.
  std::vector<std::string> totals;
  for (const Received& r : Events(kEvSend)) totals.push_back(r.args[2] + "/" + r.args[3]);
  // Searched for instead of indexed, because the two chains overlap and either may finish last.
  EXPECT_NE(totals.end(), std::find(totals.begin(), totals.end(), "240/240"));
  EXPECT_NE(totals.end(), std::find(totals.begin(), totals.end(), "3/3"));
}

TEST_F(Sms, ReleasingTheObjectDuringAPauseDropsTheRestOfTheBatch) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  AddRecipients(1, 51);
  // 51 recipients times two segments give 102 messages; the first segment takes two packets, 50
  // and 1.
  EXPECT_EQ((Codes{102, 0}), Call("SMS_Send", {std::string(80, 'a') + "b"}));
  ASSERT_EQ(2u, WaitEvents(kEvSend, 2).size());  // the first segment; the pause follows
  OnHost([&] {
    cp_->Unadvise(cookie_);
    cookie_ = 0;
    cp_.Reset();
    obj_.Reset();  // the engine and the feature go; the pending packet with them
  });
  // Goes past the two-second pause, so a packet still waiting on the clock would now be due.
  plat::ShiftClock(3s);
  // Once the connection is closed no further packet can arrive, which makes the count below final.
  ASSERT_TRUE(peer_->WaitForOpenConnections(0, kWait));
  EXPECT_EQ(2u, PacketsOf(OP_CLICKTOSMS_BULK_SEND).size());
}

TEST_F(Sms, LimitsAndFreeCount) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  Gateway().SetLimits({7, 300, 30, 20});
  EXPECT_EQ(Codes{}, Call("SMS_LimitSendCnt_GetInfo", {}));
  std::optional<Received> lim = WaitEvent(kEvLimit);
  ASSERT_TRUE(lim);
  EXPECT_EQ((std::vector<std::string>{"0", "0", "7", "300", "30", "20"}), lim->args);
  const sim::ReceivedPacket check = PacketsOf(OP_CLICKTOSMS_CHECK).at(0);
  // The limits come from the same check operation a send starts with, here with a count of 0
  // because nothing is to be sent.
  EXPECT_EQ("0", sim::TagValue(check.tags, TAG_SMS_CNT));
  EXPECT_EQ(std::string(20, '0'), sim::TagValue(check.tags, TAG_RESERVE_TIME));

  EXPECT_EQ(Codes{}, Call("SMS_FreeCnt_GetInfo", {}));
  std::optional<Received> free = WaitEvent(kEvFree);
  ASSERT_TRUE(free);
  EXPECT_EQ((std::vector<std::string>{"0", "50", "10", "10", "10", "10", "10"}), free->args);
}

TEST_F(Sms, BoxesArePagedAndDeletionsChangeThem) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  // The last field is the delivery result, running 1, 2, 0, 1, 2: item 104 has 1 and reads SUCC,
  // item 103 has 0 and reads FAIL.
  for (int i = 1; i <= 5; ++i)
    Gateway().AddToBox(11, sim::SmsBehaviour::kSent,
                       {100 + i, "20261220100000000", Number(i), "m" + std::to_string(i), i % 3});
  RowLog log;
  ReadRowsOf(kEvSendBoxList, "GetData_SMSSendBoxList",
             {"nSMSID", "szCalleePhone", "szSMSMsg", "szSendResult"}, 5, log);
  // Positions count from 1, so 0 is refused as the first argument; below, a page of 101 items is
  // refused as the second.
  EXPECT_EQ((Codes{-100401, 1}), Call("SMS_SendBox_List", {0L, 10L}));
  NextSlot();  // a refused call takes the call-rate slot all the same
  EXPECT_EQ((Codes{-100401, 2}), Call("SMS_SendBox_List", {1L, 101L}));
  NextSlot();
  EXPECT_EQ(Codes{}, Call("SMS_SendBox_List", {2L, 2L}));
  std::vector<std::vector<std::string>> pages = log.WaitFor(1);
  ASSERT_EQ(1u, pages.size());
  // Newest first: 105, 104, ...; the page from the second item.
  EXPECT_EQ((std::vector<std::string>{"104:01000000004:m4:SUCC", "103:01000000003:m3:FAIL"}),
            pages[0]);
  const Received page = Events(kEvSendBoxList).at(0);
  // The fourth value is the size of the whole box, 5, and the fifth the number of rows on this
  // page, 2.
  EXPECT_EQ((std::vector<std::string>{"0", "2", "2", "5", "2"}),
            std::vector<std::string>(page.args.begin(), page.args.begin() + 5));

  EXPECT_EQ((Codes{-100403, 0}), Call("SMS_SendBox_Delete", {}));
  EXPECT_EQ((Codes{-100401, 0}), Call("SMS_SendBox_Delete_Add", {0L}));
  ASSERT_EQ(Codes{}, Call("SMS_SendBox_Delete_Add", {104L}));
  // No message has this id. It is staged and sent all the same, since the engine does not compare
  // ids with the box.
  ASSERT_EQ(Codes{}, Call("SMS_SendBox_Delete_Add", {999L}));
  ASSERT_EQ(Codes{}, Call("SMS_SendBox_Delete_Add", {102L}));
  EXPECT_EQ("3", Property("nSMS_SendBox_Delete_AddCnt"));
  ReadRowsOf(kEvSendBoxDelete, "GetData_SMSSendBoxDelete", {"nSMSID"}, 2, log);
  NextSlot();
  EXPECT_EQ(Codes{}, Call("SMS_SendBox_Delete", {}));
  // The log already holds the page read above, so the deletion's rows are entry 2.
  pages = log.WaitFor(2);
  ASSERT_EQ(2u, pages.size());
  EXPECT_EQ((std::vector<std::string>{"104", "999", "102"}), pages[1]);
  EXPECT_EQ("0", Events(kEvSendBoxDelete).at(0).args[0]);  // the last answer's result
  // One packet per id, but a single event for all three. Ids 104 and 102 were in the box, so 3 of
  // its 5 messages remain.
  EXPECT_EQ(3u, PacketsOf(OP_CLICKTOSMS_SENDSMS_DEL).size());
  EXPECT_EQ(3u, Gateway().BoxOf(11, sim::SmsBehaviour::kSent).size());
  EXPECT_EQ("3", Property("nSMS_SendBox_Delete_AddCnt"));  // kept until cleared
  Clear("SMS_SendBox_Delete_ClearAll");
  EXPECT_EQ("0", Property("nSMS_SendBox_Delete_AddCnt"));
}

TEST_F(Sms, ReserveAndReceivedBoxesListAndDelete) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  Gateway().AddToBox(11, sim::SmsBehaviour::kReserved,
                     {301, "202701011200", "01055556666", "r", 1});
  Gateway().AddToBox(11, sim::SmsBehaviour::kReceived,
                     {401, "20261219080000000", "01077778888", "hi", 1});
  RowLog log;
  ReadRowsOf(0x1fc, "GetData_SMSReserveBoxList", {"nSMSID", "szReserveTime", "szCalleePhone"}, 5,
             log);
  ASSERT_EQ(Codes{}, Call("SMS_ReserveBox_List", {1L, 10L}));
  // The twelve-digit time stored in the box comes back as seventeen digits, filled up with zeros.
  EXPECT_EQ((std::vector<std::string>{"301:20270101120000000:01055556666"}), log.WaitFor(1).at(0));
  ReadRowsOf(0x1fd, "GetData_SMSRecvBoxList", {"nSMSID", "szReplyPhone", "szSMSMsg"}, 5, log);
  ASSERT_EQ(Codes{}, Call("SMS_RecvBox_List", {1L, 10L}));
  EXPECT_EQ((std::vector<std::string>{"401:01077778888:hi"}), log.WaitFor(2).at(1));

  EXPECT_EQ((Codes{-100401, 1}), Call("SMS_ReserveBox_Delete_Add", {0L, "01055556666"}));
  EXPECT_EQ((Codes{-100401, 2}), Call("SMS_ReserveBox_Delete_Add", {301L, "0105"}));
  // The hyphens are dropped: the deletion event below gives the number as digits only.
  ASSERT_EQ(Codes{}, Call("SMS_ReserveBox_Delete_Add", {301L, "010-5555-6666"}));
  ReadRowsOf(0x1ff, "GetData_SMSReserveBoxDelete", {"nSMSID", "szCalleePhone"}, 2, log);
  ASSERT_EQ(Codes{}, Call("SMS_ReserveBox_Delete", {}));
  EXPECT_EQ((std::vector<std::string>{"301:01055556666"}), log.WaitFor(3).at(2));
  ASSERT_EQ(Codes{}, Call("SMS_RecvBox_Delete_Add", {401L}));
  ReadRowsOf(0x200, "GetData_SMSRecvBoxDelete", {"nSMSID"}, 2, log);
  ASSERT_EQ(Codes{}, Call("SMS_RecvBox_Delete", {}));
  EXPECT_EQ((std::vector<std::string>{"401"}), log.WaitFor(4).at(3));
  EXPECT_TRUE(Gateway().BoxOf(11, sim::SmsBehaviour::kReserved).empty());
  EXPECT_TRUE(Gateway().BoxOf(11, sim::SmsBehaviour::kReceived).empty());
  // Empties the list so that exactly 100 ids fit below; the next one is refused and the second
  // code gives the number already staged.
  Clear("SMS_RecvBox_Delete_ClearAll");
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Codes{}, Call("SMS_RecvBox_Delete_Add", {1L + i}));
  EXPECT_EQ((Codes{-100402, 100}), Call("SMS_RecvBox_Delete_Add", {1000L}));
}

TEST_F(Sms, NoticesRaiseTheirEventsAndMoveTheMarker) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  Gateway().SetResultNotices(0ms, 1);
  AddRecipients(1, 1);
  ASSERT_EQ((Codes{1, 0}), Call("SMS_Send", {"ping"}));
  std::optional<Received> result = WaitEvent(kEvSendResult);
  ASSERT_TRUE(result);
  EXPECT_EQ((std::vector<std::string>{"1", "5001", "SUCC"}), result->args);

  // The wire carries code page 949 text, so the message is converted before the push, and the
  // event must give it back as the original characters. Its id 5002 follows the 5001 of the
  // message sent above.
  peer_->Push(OP_CLICKTOSMS_RECV_NOTI,
              Gateway().Receive(11, "01099990000", "07011110001", plat::Utf8ToAnsi("안녕"),
                                "20261220093000123"));
  std::optional<Received> recv = WaitEvent(kEvRecv);
  ASSERT_TRUE(recv);
  EXPECT_EQ((std::vector<std::string>{"5002", "20261220093000123", "01099990000", "01099990000",
                                      "07011110001", "안녕"}),
            recv->args);
  std::string marker;
  ASSERT_EQ(kSeenOk, LoadSeenTime(kSeenKindSms, 11, marker));
  // The marker is the seventeen-digit time of the notice with 999 appended.
  EXPECT_EQ("20261220093000123999", marker);

  // The list of messages received while offline raises nothing and moves the
  // marker to its newest message.
  peer_->Push(OP_CLICKTOSMS_RECVSMS_LIST, {{TAG_RESULT, "0"},
                                           {TAG_POSITION_CODE, "11"},
                                           {TAG_DATA_NUM, "2"},
                                           {TAG_RECV_SMS_ID, "1"},
                                           {TAG_RECV_TIME, "20261220100000000"},
                                           {TAG_RECV_SMS_ID, "2"},
                                           {TAG_RECV_TIME, "20261220090000000"}});
  // No event announces this change, so the stored marker is polled. The newest message is listed
  // first, and the other is older than the present marker, so taking the last entry would not give
  // the expected value.
  const auto until = std::chrono::steady_clock::now() + kWait;
  while (marker != "20261220100000000999" && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
    LoadSeenTime(kSeenKindSms, 11, marker);
  }
  EXPECT_EQ("20261220100000000999", marker);
  EXPECT_EQ(1u, Events(kEvRecv).size());
}

TEST_F(Sms, PhoneOwnerPageOpensOnlyHttpAddresses) {
  const std::string browser = scratch_ / "browser", record = scratch_ / "argv.txt";
  // Stands in for a browser: appends each argument it is given as a line of its own, so the number
  // of lines tells how many pages were opened.
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + record + "\"\n";
  ASSERT_TRUE(plat::WriteFileAtomic(browser, script, 0755));
  const std::string ini = plat::JoinPath(plat::ExeFolder(), kSessionSettingsFile);
  ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, "BrowserCommand", browser + " %u"));
  ASSERT_NO_FATAL_FAILURE(Activate());
  auto opened = [&](std::size_t lines) {
    std::string text;
    const auto until = std::chrono::steady_clock::now() + kWait;
    // Until the script has run for the first time there is no file to read, so a failed read just
    // means another round. After kWait the text read so far is returned, and the comparison fails.
    while (std::chrono::steady_clock::now() < until) {
      if (plat::ReadFile(record, text) &&
          static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
        break;
      std::this_thread::sleep_for(10ms);
    }
    return text;
  };
  // No check yet: the default page, and the error for a check of another position.
  EXPECT_EQ((Codes{-250801, 0}), Call("OpenURL_AuthenticatePhoneOwner", {}));
  const std::string session =
      sim::TagValue(peer_->WaitForPacket(OP_USERPOS_SEL, kWait)->tags, TAG_SESSION_ID);
  EXPECT_EQ("http://" + address_ + ":43212/pcphoneweb/index.jsp?RID=33&entry_id=4711&phone_id=11" +
                "&session=" + session + "&sid=0\n",
            opened(1));

  // The engine learns the link from the answer to a check, so a limit query has to finish before
  // the page is opened with it.
  Gateway().SetUrlLink("https://owner.example/check?id=1");
  ASSERT_EQ(Codes{}, Call("SMS_LimitSendCnt_GetInfo", {}));
  ASSERT_TRUE(WaitEvent(kEvLimit));
  plat::ShiftClock(1100ms);
  EXPECT_EQ(Codes{}, Call("OpenURL_AuthenticatePhoneOwner", {}));
  // The newlines on both sides require the address to be a whole line after the first, with
  // nothing added to it.
  EXPECT_NE(std::string::npos, opened(2).find("\nhttps://owner.example/check?id=1\n"));

  // Two other schemes and an http address with a control byte in it. The last literal is split
  // because b is a hex digit and would otherwise become part of the \x01 escape.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)",
                          "http://a\x01"
                          "b"}) {
    Gateway().SetUrlLink(bad);
    plat::ShiftClock(1100ms);
    const std::size_t n = Events(kEvLimit).size();  // before the call: its event may come at once
    ASSERT_EQ(Codes{}, Call("SMS_LimitSendCnt_GetInfo", {}));
    ASSERT_EQ(n + 1, WaitEvents(kEvLimit, n + 1).size());
    plat::ShiftClock(1100ms);
    // A link that is turned down gives the same code as having no link at all, -250801.
    EXPECT_EQ((Codes{-250801, 0}), Call("OpenURL_AuthenticatePhoneOwner", {})) << bad;
  }
  const std::string all = opened(2);
  // Exactly two lines: the default page and the https address opened earlier, and none for the
  // three bad links.
  EXPECT_EQ(2, std::count(all.begin(), all.end(), '\n'));
}

}  // namespace
}  // namespace vonaril::testing
