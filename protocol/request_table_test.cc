/*
 * Exercises two pieces of bookkeeping for outgoing requests: the table that pairs numbered
 * requests with their answers, and the throttle that spaces repeated calls of one kind. The table
 * tests follow a request through Register, AddPending for each packet, StoreResult and
 * ReleasePending for each answer, and Take once the pending count drops below one. Answers are
 * built as text and run through ParseResponse, so the table receives records of the parser's own
 * making. The throttle tests replace the wall clock with a fixed one, which makes elapsed times
 * exact and needs no sleeping.
 */
#include "protocol/request_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "protocol/codes.h"

namespace vonaril {
namespace {

// A body holding only TAG_RESULT = n.
std::string ResultBody(int n) {
  std::string v = std::to_string(n);
  // Six digits and the terminating zero: a three-digit tag, then the three-digit length of the
  // value. For n = 12 the tag is followed by "002" and "12".
  char head[7];
  std::snprintf(head, sizeof head, "%03d%03d", TAG_RESULT, static_cast<int>(v.size()));
  return head + v;
}

// Every record starts with its int result.
int ResultOf(const void* record) { return *static_cast<const int*>(record); }

// The two predicates give three outcomes: answers gathered as copies, an answer pointed at, or
// neither, as for 0 and OP_PARTNER_MEMBER_SET. No row has both flags set.
TEST(RequestTable, OperationKinds) {
  struct Case {
    int op;
    bool multi, single;
  } cases[] = {
      {OP_CLICKTOSMS_RESERVESMS_DEL, true, false},
      {OP_VMS_DEL, true, false},
      {OP_CALLRECORD_DEL, true, false},
      {OP_HOTKEY_DEL, true, false},
      {OP_VOICEMSG_DEL, true, false},
      {OP_LOGIN, false, true},
      {OP_HEARTBEAT, false, true},
      {OP_LOGOUT_NOTI, false, true},
      {OP_CLICKTOCALL_RECV_NOTI, false, true},
      {OP_VMS_LIST, false, true},
      {OP_CLICKTOSMS_SENDSMS_LIST, false, true},
      {OP_CALLLOG_DEL, false, true},
      {OP_PARTNER_AUTH, false, true},
      {OP_CLICKTOSMS_RESERVESMS_PAGE_LIST, false, true},
      {OP_PARTNER_MEMBER_SET, false, false},
      {OP_FORCE_LOGOUT, false, false},
      {OP_CLICKTOCALL_RECV_NOTI1, false, false},
      {OP_CLIENT_READY, false, false},
      {0, false, false},
      {13, false, false},
      {444, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(IsMultiItemOp(c.op), c.multi);
    EXPECT_EQ(IsSingleRecordOp(c.op), c.single);
  }
}

TEST(RequestTable, NumbersRunOneTo999AndWrapToOne) {
  CRequestTable t;
  EXPECT_EQ(t.Register(OP_LOGIN, 0, 0), 1);
  // Each number is removed before the next Register, so the table is empty when the counter comes
  // round and number 1 is free again.
  t.Remove(1);
  for (int n = 2; n <= 999; ++n) {
    const std::uint16_t seq = t.Register(OP_VMS_LIST, 1, 0);
    ASSERT_EQ(seq, n);
    t.Remove(seq);
  }
  // After 999 comes 1, neither 0 nor 1000. This entry is kept, and the following call still moves
  // on to 2.
  EXPECT_EQ(t.Register(OP_VMS_LIST, 1, 0), 1);
  EXPECT_EQ(t.Register(OP_VMS_LIST, 1, 0), 2);
}

TEST(RequestTable, RegisterKeepsAnEntryStillUnderTheNextNumber) {
  CRequestTable t;
  ASSERT_EQ(t.Register(OP_CLICKTOCALL, 1, 102000001), 1);
  ASSERT_EQ(t.AddPending(1), 1);
  // 998 short-lived requests use up 2 to 999 and bring the counter back to 1 while the first
  // request still waits there.
  for (int n = 2; n <= 999; ++n) t.Remove(t.Register(OP_VMS_LIST, 0, 0));

  // The call returns 1, but the entry found there is still the first request: its operation,
  // request id and pending count are unchanged and no second entry appears. The new request's
  // values are not stored.
  EXPECT_EQ(t.Register(OP_VOICEMSG_LIST, 0, 107000001), 1);
  auto e = t.Find(1);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->nOpCode, OP_CLICKTOCALL);
  EXPECT_EQ(e->nRespOpCode, OP_CLICKTOCALL);
  EXPECT_EQ(e->bNotify, 1);
  EXPECT_EQ(e->nRequestId, 102000001);
  EXPECT_EQ(e->nPending, 1);
  EXPECT_EQ(t.Size(), 1u);
}

TEST(RequestTable, NewEntryStartValues) {
  CRequestTable t;
  const std::uint16_t seq = t.Register(OP_CLICKTOSMS_CHECK, 0, 103000101);
  auto e = t.Find(seq);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->nSeqNo, seq);
  EXPECT_EQ(e->nOpCode, OP_CLICKTOSMS_CHECK);
  EXPECT_EQ(e->nRespOpCode, OP_CLICKTOSMS_CHECK);
  EXPECT_EQ(e->nPending, 0);
  EXPECT_EQ(e->bNotify, 0);
  EXPECT_EQ(e->nRequestId, 103000101);
  EXPECT_EQ(e->nEventRequestId, 0);
  EXPECT_FALSE(e->bHasResult);
  EXPECT_FALSE(t.Find(seq + 1));
}

// Three OP_VMS_DEL packets under one number; each answer is freed by the
// parser right after it was stored, as the dispatcher does, so the entry must
// hold copies of its own.
TEST(RequestTable, ThreeItemDeleteGathersCopiesInArrivalOrder) {
  CRequestTable t;
  const std::uint16_t seq = t.Register(OP_VMS_DEL, 1, 0);
  EXPECT_EQ(t.AddPending(seq), 1);
  EXPECT_EQ(t.AddPending(seq), 2);
  EXPECT_EQ(t.AddPending(seq), 3);

  const int results[] = {0, 7, 9};
  std::vector<std::int16_t> left;
  for (int r : results) {
    RecordPtr answer = ParseResponse(OP_VMS_DEL, ResultBody(r));
    ASSERT_TRUE(answer);
    // The answer is stored before its packet is released, because a release that returns 0 marks
    // the request as finished and ready for Take.
    ASSERT_EQ(t.StoreResult(seq, OP_VMS_DEL, answer.get()), 0);
    left.push_back(t.ReleasePending(seq));
    answer.reset();
  }
  EXPECT_EQ(left, (std::vector<std::int16_t>{2, 1, 0}));

  // Take hands the entry to the caller and removes it from the table, so the gathered records now
  // live as long as done does.
  std::unique_ptr<RequestEntry> done = t.Take(seq);
  ASSERT_TRUE(done);
  EXPECT_FALSE(t.Find(seq));
  done->nEventRequestId = done->nRequestId;
  const GatheredList* list = GatheredOf(done->Finished());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // The deleter carries the operation code, so each copy has to keep the code of the record it
    // was made from.
    EXPECT_EQ((*list)[i].get_deleter().op, OP_VMS_DEL);
    EXPECT_EQ(ResultOf((*list)[i].get()), results[i]);
  }
}

TEST(RequestTable, SingleRecordEntryPointsAtTheParsersRecord) {
  CRequestTable t;
  const std::uint16_t seq = t.Register(OP_VOICEMSG_LIST, 1, 107000001);
  t.AddPending(seq);
  RecordPtr answer = ParseResponse(OP_VOICEMSG_LIST, ResultBody(0));
  ASSERT_EQ(t.StoreResult(seq, OP_VOICEMSG_LIST, answer.get()), 0);
  EXPECT_EQ(t.ReleasePending(seq), 0);
  auto done = t.Take(seq);
  ASSERT_TRUE(done);
  // Same address, not an equal copy: for a single-record operation the entry borrows the parser's
  // record. The answer must therefore outlive every use of Finished(), unlike in the three-item
  // delete.
  EXPECT_EQ(done->Finished().pResult, answer.get());
  EXPECT_EQ(GatheredOf(done->Finished()), nullptr);
  EXPECT_TRUE(done->gathered.empty());
}

TEST(RequestTable, StoreResultRefusals) {
  CRequestTable t;
  RecordPtr answer = ParseResponse(OP_LOGIN, ResultBody(0));

  const std::uint16_t gone = t.Register(OP_LOGIN, 0, 0);
  t.Remove(gone);
  EXPECT_EQ(t.StoreResult(gone, OP_LOGIN, answer.get()), -1);
  t.Remove(gone);  // already gone: ignored

  const std::uint16_t seq = t.Register(OP_PARTNER_MEMBER_SET, 0, 0);
  // The operation passed with the answer decides, not the registered one: a login answer is
  // accepted under an entry registered for OP_PARTNER_MEMBER_SET.
  ASSERT_EQ(t.StoreResult(seq, OP_LOGIN, answer.get()), 0);
  EXPECT_EQ(t.StoreResult(seq, OP_PARTNER_MEMBER_SET, answer.get()), kErrUnsupportedOp);
  auto e = t.Find(seq);
  ASSERT_TRUE(e);
  // A refused store still leaves its mark: the response code is now the refused operation, and the
  // entry reports no result although the login answer before it was accepted.
  EXPECT_EQ(e->nRespOpCode, OP_PARTNER_MEMBER_SET);
  EXPECT_FALSE(e->bHasResult);
}

TEST(RequestTable, PendingCounts) {
  CRequestTable t;
  EXPECT_EQ(t.AddPending(5), 0);
  // An unknown number gives 0, the same value as a request whose last packet was just answered.
  // The count alone cannot tell the two apart; looking the entry up can.
  EXPECT_EQ(t.ReleasePending(5), 0);
  EXPECT_EQ(t.Size(), 0u);

  const std::uint16_t seq = t.Register(OP_CLICKTOCALL, 1, 0);
  EXPECT_EQ(t.AddPending(seq), 1);
  EXPECT_EQ(t.ReleasePending(seq), 0);
  // An answer beyond the packets counted reads as a finished request.
  EXPECT_EQ(t.ReleasePending(seq), -1);
}

// The notification entry lives for the session and receives every unsolicited
// message; its gathered copies can be taken out without removing it.
TEST(RequestTable, NotificationEntryStaysAfterItsCopiesAreTaken) {
  CRequestTable notices;
  // Operation 0 belongs to neither kind, yet this entry gathers the answer stored below. A fresh
  // table starts at 1, hence the literal 1 in the calls that follow.
  ASSERT_EQ(notices.Register(0, 1, 0), 1);
  RecordPtr answer = ParseResponse(OP_ADDR_DEL, ResultBody(3));
  ASSERT_EQ(notices.StoreResult(1, OP_ADDR_DEL, answer.get()), 0);
  GatheredList got = notices.TakeGathered(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(ResultOf(got[0].get()), 3);
  auto e = notices.Find(1);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->nGathered, 0u);
  EXPECT_FALSE(e->bHasResult);
  EXPECT_TRUE(notices.SetNotify(1, 1));
  // SetNotify tells whether the number has an entry; 2 was never registered.
  EXPECT_FALSE(notices.SetNotify(2, 1));
}

TEST(RequestTable, ClearFreesGatheredCopies) {
  CRequestTable t;
  const std::uint16_t seq = t.Register(OP_VOICEMSG_DEL, 1, 0);
  RecordPtr answer = ParseResponse(OP_VOICEMSG_DEL, ResultBody(0));
  ASSERT_EQ(t.StoreResult(seq, OP_VOICEMSG_DEL, answer.get()), 0);
  // A second entry without any gathered copy, so that Clear meets both forms.
  t.Register(OP_LOGIN, 0, 0);
  t.Clear();
  EXPECT_EQ(t.Size(), 0u);
  EXPECT_FALSE(t.Find(seq));
}

// The host's thread registers and counts packets while the dispatch thread
// stores, releases and finishes them.
TEST(RequestTable, HostAndDispatchThreadsTogether) {
  CRequestTable t;
  // Below 999, so the numbers do not wrap and no Register can meet an entry that is still in use.
  constexpr int kRequests = 300;
  std::vector<std::uint16_t> sent(kRequests);
  std::atomic<int> published{0};
  std::thread host([&] {
    for (int i = 0; i < kRequests; ++i) {
      const std::uint16_t seq = t.Register(OP_VMS_DEL, 1, 0);
      t.AddPending(seq);
      // Both packets are counted before the number is published. Otherwise the first answer could
      // bring the count to 0 and finish the request one packet early.
      t.AddPending(seq);
      sent[i] = seq;
      // The release store pairs with the acquire load in the waiting loop, which makes sent[i]
      // visible to the other thread without a lock. The vector has its full size from the start,
      // so it never reallocates meanwhile.
      published.store(i + 1, std::memory_order_release);
    }
  });
  int finished = 0;
  // One record serves all 600 stores, because the table copies answers of this operation.
  RecordPtr answer = ParseResponse(OP_VMS_DEL, ResultBody(0));
  for (int i = 0; i < kRequests; ++i) {
    while (published.load(std::memory_order_acquire) <= i) std::this_thread::yield();
    const std::uint16_t seq = sent[i];
    for (int k = 0; k < 2; ++k) {
      ASSERT_EQ(t.StoreResult(seq, OP_VMS_DEL, answer.get()), 0);
      // With two packets counted, the releases return 1 and then 0, so Take runs on the second
      // pass, when two copies are gathered.
      if (t.ReleasePending(seq) < 1) {
        auto done = t.Take(seq);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->gathered.size(), 2u);
        ++finished;
      }
    }
  }
  host.join();
  EXPECT_EQ(finished, kRequests);
  EXPECT_EQ(t.Size(), 0u);
}

SYSTEMTIME Stamp(int y, int mo, int d, int h, int mi, int s, int ms) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  t.wMilliseconds = static_cast<WORD>(ms);
  return t;
}

// The result is b minus a, negative when b is earlier. The rows cross a second, a year end and the
// end of February: 28 February to 1 March is two days in 2016, a leap year, and one day in 2015.
TEST(CallThrottle, CalendarSeconds) {
  struct Case {
    SYSTEMTIME a, b;
    double seconds;
  } cases[] = {
      {Stamp(2014, 4, 28, 2, 13, 25, 100), Stamp(2014, 4, 28, 2, 13, 25, 600), 0.5},
      {Stamp(2014, 4, 28, 2, 13, 25, 900), Stamp(2014, 4, 28, 2, 13, 26, 100), 0.2},
      {Stamp(2014, 12, 31, 23, 59, 59, 900), Stamp(2015, 1, 1, 0, 0, 0, 100), 0.2},
      {Stamp(2016, 2, 28, 12, 0, 0, 0), Stamp(2016, 3, 1, 12, 0, 0, 0), 2 * 86400.0},
      {Stamp(2015, 2, 28, 12, 0, 0, 0), Stamp(2015, 3, 1, 12, 0, 0, 0), 86400.0},
      {Stamp(2014, 4, 28, 2, 13, 26, 0), Stamp(2014, 4, 28, 2, 13, 25, 0), -1.0},
      {Stamp(2013, 1, 1, 0, 0, 0, 0), Stamp(2014, 1, 1, 0, 0, 0, 0), 365 * 86400.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_NEAR(CalendarSecondsBetween(c.a, c.b), c.seconds, 1e-9);
  }
}

class CallThrottleClock : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2014-04-28 02:13:25.000 (the hour depends on the zone; only differences count).
    plat::FixWallTime(plat::WallTime(std::chrono::seconds(1398651205)));
  }
  // The fixed time is set through free functions rather than held in the fixture, so it is undone
  // here to keep it from reaching later tests.
  void TearDown() override { plat::ResetClock(); }

  static SYSTEMTIME Now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return t;
  }
  static void Advance(int ms) { plat::ShiftClock(std::chrono::milliseconds(ms)); }
};

// A start stamp at least a year back lets the first call of every kind pass without a special case
// for an unused slot.
TEST_F(CallThrottleClock, SlotsStartOnFirstJanuaryOfThePreviousYear) {
  CCallThrottle throttle;
  const SYSTEMTIME now = Now();
  for (int slot = 0; slot < kCallSlotCount; ++slot) {
    const SYSTEMTIME s = throttle.Slot(slot);
    EXPECT_EQ(s.wYear, now.wYear - 1);
    EXPECT_EQ(s.wMonth, 1);
    EXPECT_EQ(s.wDay, 1);
    // The fields are unsigned, so a zero sum means that each of them is zero.
    EXPECT_EQ(s.wHour + s.wMinute + s.wSecond + s.wMilliseconds, 0);
  }
}

// Each step moves the clock by a number of milliseconds and calls one slot.
TEST_F(CallThrottleClock, CallsOfOneKind) {
  struct Step {
    int advanceMs;
    int slot;
    bool passes;
  };
  // The advances add up across slots. kSlotCallStart last passes at 1200 ms; the clock later
  // stands at -57300, 700 and 2900 ms, giving -58.5, -0.5 and 1.7 seconds since that stamp, so
  // only the last step passes.
  const std::vector<Step> steps = {
      {0, kSlotCallStart, true},
      {500, kSlotCallStart, false},       // 0.5 s after the first: refused, slot unchanged
      {700, kSlotCallStart, true},        // 1.2 s after the first
      {0, kSlotVBoxList, true},           // other slots are independent
      {0, kSlotSmsSendReserve, true},     // SMS_Send
      {300, kSlotSmsSendReserve, false},  // SMS_Reserve within the second
      {800, kSlotSmsSendReserve, true},
      {0, kSlotVoiceMsgSend, true},
      {400, kSlotVoiceMsgSend, false},
      {0, kSlotVoiceMsgSend, false},
      {-60000, kSlotCallStart, false},  // clock set back a minute
      {58000, kSlotCallStart, false},   // still before the stored stamp
      {2200, kSlotCallStart, true},     // >= 1 s past the stored stamp again
  };
  CCallThrottle throttle;
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    Advance(s.advanceMs);
    // Read before Check, which overwrites the stamp when the call passes.
    const SYSTEMTIME before = throttle.Slot(s.slot);
    const SYSTEMTIME now = Now();
    const double elapsed = throttle.Check(s.slot, now, kCallMinInterval);
    EXPECT_EQ(elapsed >= kCallMinInterval, s.passes) << elapsed;
    const SYSTEMTIME after = throttle.Slot(s.slot);
    // A passing call stores now; a refused one keeps the old stamp, so repeated early attempts do
    // not lengthen the wait.
    EXPECT_EQ(CalendarSecondsBetween(after, s.passes ? now : before), 0.0);
  }
}

TEST_F(CallThrottleClock, ElapsedIsNegativeAfterTheClockWentBack) {
  CCallThrottle throttle;
  ASSERT_GE(throttle.Check(kSlotLogin, Now(), kCallMinInterval), kCallMinInterval);
  Advance(-2500);
  // The negative value is returned as it is, not clamped to zero, and being below the interval it
  // counts as a refusal.
  EXPECT_NEAR(throttle.Check(kSlotLogin, Now(), kCallMinInterval), -2.5, 1e-9);
}

TEST_F(CallThrottleClock, SlotsOutOfRangeAreRefused) {
  CCallThrottle throttle;
  // One below the range, the first index past its end, and one far outside. Check answers with a
  // negative time, which callers read as too soon, and Slot gives a stamp with year 0.
  for (int slot : {-1, kCallSlotCount, 1000}) {
    SCOPED_TRACE(slot);
    EXPECT_LT(throttle.Check(slot, Now(), kCallMinInterval), 0.0);
    EXPECT_EQ(throttle.Slot(slot).wYear, 0);
  }
}

}  // namespace
}  // namespace vonaril
