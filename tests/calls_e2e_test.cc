// Calls through the object against the gateway stand-in: click-to-call with
// its number rules, the conference with its staged callees, the pushed call
// notices, and the offline call log with its newest-call marker.
#include "features/calls.h"
#include "protocol/seen_time.h"
#include "sim/gateway/calls_behaviour.h"
#include "tests/call_fixture.h"

namespace vonaril::testing {
namespace {

// The voice-box notice has an id well away from the others, although it comes from the same pushed
// operation as the call notice.
constexpr DISPID kEvCallStart = 0x12d, kEvMultiCallStart = 0x12e, kEvProcessNoti = 0x12f,
                 kEvMemberAdd = 0x130, kEvMemberOut = 0x131, kEvCallRecvNoti = 0x132,
                 kEvCallLogNoti = 0x133, kEvOfflineCallLog = 0x134, kEvVBoxRecvNoti = 0x191;

class Calls : public CallFixture {
 protected:
  sim::CallsBehaviour& Gw() { return *peer_->Behaviour<sim::CallsBehaviour>(); }
  // Gives the first 17 characters of the stored time, date and time down to milliseconds, or an
  // empty string when no marker can be loaded. Tests can thus compare "no marker" like any other
  // value.
  static std::string Marker(int position) {
    std::string t;
    return LoadSeenTime(kSeenKindCall, position, t) == kSeenOk ? t.substr(0, 17) : "";
  }
};

TEST_F(Calls, CallStartChecksTheCalleeAndPicksTheLongDistancePrefix) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  // The line is 0311110001. A callee in 031 gets no prefix, one in 042 or 02 gets the line's
  // "008", and mobile and 070 numbers get none. Numbers such as 15881234 have no area and are
  // flagged with "Y" instead. Refused cases leave the last three fields null, so these must not be
  // read before the error check in the loop.
  struct Case {
    const char* callee;
    Codes want;
    const char* digits;
    const char* prefix;
    const char* inAddress;
  } cases[] = {
      {"031-555-1234", {}, "0315551234", "", "N"},  // same area
      {"042-555-1234", {}, "0425551234", "008", "N"},
      {"02-1234-5678", {}, "0212345678", "008", "N"},  // "002" is no 031
      {"010-5555-1234", {}, "01055551234", "", "N"},
      {"070-5555-1234", {}, "07055551234", "", "N"},
      {"1588-1234", {}, "15881234", "", "Y"},
      {"080-123-4567", {}, "0801234567", "", "Y"},  // special, but waived
      {"060-123-4567", {}, "0601234567", "", "Y"},
      {"1641-1234", {kErrSpecialNumber, 0}, nullptr, nullptr, nullptr},
      {"00-1-555-1234", {kErrInternationalNotAllowed, 0}, nullptr, nullptr, nullptr},
      {"031-111-0001", {kErrOwnNumber, 0}, nullptr, nullptr, nullptr},
      {"123-4567", {kErrInvalidArgument, 1}, nullptr, nullptr, nullptr},
  };
  // Counts accepted calls only. Refused ones raise no event, so the index of the case would wait
  // for events that never come.
  std::size_t raised = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.callee);
    const std::size_t from = peer_->PacketCount();
    ASSERT_EQ(c.want, Again("Call_Start", {c.callee}));
    if (c.want.err != 0) continue;
    std::optional<sim::ReceivedPacket> p = Sent(OP_CLICKTOCALL, from);
    ASSERT_TRUE(p);
    EXPECT_EQ((sim::WireTags{{TAG_POSITION_CODE, "11"},
                             {TAG_SEND_PHONE, kOwn},
                             {TAG_PHONE_HIDE, "N"},
                             {TAG_FRST_RCVR_CALL, "N"},
                             {TAG_RECV_PHONE, c.digits},
                             {TAG_LD_PREFIX, c.prefix},
                             {TAG_IN_ADDRESS, c.inAddress}}),
              AfterSession(*p));
    std::optional<Received> ev = WaitNth(kEvCallStart, ++raised);
    ASSERT_TRUE(ev);
    EXPECT_EQ((std::vector<std::string>{"0"}), ev->args);
  }
  const std::size_t from = peer_->PacketCount();
  // The same call once more as raw bytes, this time with bare digits: the input need not have
  // hyphens. The prefix stands there as "168003" "008", three characters long.
  ASSERT_EQ(Codes{}, Again("Call_Start", {"0425551234"}));
  std::optional<sim::ReceivedPacket> p = Sent(OP_CLICKTOCALL, from);
  ASSERT_TRUE(p);
  // clang-format off
  EXPECT_EQ(SessionPacket(*p,
      "053002" "11" "007010" "0311110001" "081001" "N" "082001" "N" "008010" "0425551234"
      "168003" "008" "175001" "N"),
      p->raw);
  // clang-format on
}

TEST_F(Calls, SeoulNumbersShareTheirAreaWithAZeroInFront) {
  ASSERT_NO_FATAL_FAILURE(Activate(kSeoul));
  ASSERT_EQ(Codes{}, Call("Call_Start", {"02-2999-8888"}));
  std::optional<sim::ReceivedPacket> p = Sent(OP_CLICKTOCALL);
  ASSERT_TRUE(p);
  // The default "absent" tells a tag with an empty value from a missing one: the prefix tag must
  // be sent even when there is no prefix.
  EXPECT_EQ("", sim::TagValue(p->tags, TAG_LD_PREFIX, "absent"));
  // An international number with the right to call abroad.
  const std::size_t from = peer_->PacketCount();
  // The same kind of number is refused on kOwn, whose fixture entry ends in false where that of
  // kSeoul ends in true.
  ASSERT_EQ(Codes{}, Again("Call_Start", {"001-555-1234"}));
  p = Sent(OP_CLICKTOCALL, from);
  ASSERT_TRUE(p);
  EXPECT_EQ("008", sim::TagValue(p->tags, TAG_LD_PREFIX));
}

TEST_F(Calls, AConferenceStartsFromTheStagedCalleesAndKeepsItsId) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  // Call_Start accepts this very number; the exception for 080 does not extend to conference
  // callees.
  EXPECT_EQ((Codes{kErrSpecialNumber, 0}), Call("MultiCall_CalleePhone_Add", {"080-123-4567"}));
  EXPECT_EQ((Codes{kErrOwnNumber, 0}), Call("MultiCall_CalleePhone_Add", {kOwn}));
  EXPECT_EQ((Codes{kErrInvalidArgument, 1}), Call("MultiCall_CalleePhone_Add", {"12"}));
  ASSERT_EQ(Codes{}, Call("MultiCall_CalleePhone_Add", {"010-1111-2222"}));
  // One callee is not enough for a conference. The second code is the number staged so far, which
  // also shows that the three refused numbers above took no place.
  EXPECT_EQ((Codes{kErrListCount, 1}), Call("MultiCall_Start", {}));
  ASSERT_EQ(Codes{}, Call("MultiCall_CalleePhone_Add", {"0423334444"}));
  EXPECT_EQ("2", Property("nMultiCall_CalleePhone_AddCnt"));

  const std::size_t from = peer_->PacketCount();
  // The start refused just before may have set the guard, so the clock is moved on first.
  ASSERT_EQ(Codes{}, Again("MultiCall_Start", {}));
  std::optional<Received> ev = WaitEvent(kEvMultiCallStart);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<std::string>{"0"}), ev->args);
  std::optional<sim::ReceivedPacket> p = Sent(OP_CLICKTOCONFCALL, from);
  ASSERT_TRUE(p);
  // clang-format off
  EXPECT_EQ(SessionPacket(*p,
      "053002" "11" "007010" "0311110001" "080001" "N" "081001" "N" "082001" "N" "150001" "2"
      "003001" "2" "008011" "01011112222" "058001" "0" "008010" "0423334444" "058001" "0"),
      p->raw);
  // clang-format on
  // The gateway reports each member's progress.
  ev = WaitNth(kEvProcessNoti, 2);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<std::string>{"0423334444", "1"}), ev->args);
  EXPECT_EQ("2", Property("nMultiCall_CalleePhone_AddCnt"));

  ASSERT_EQ(Codes{}, Call("MultiCall_Member_Add", {"010-7777-6666"}));
  ev = WaitEvent(kEvMemberAdd);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<std::string>{"0", "01077776666"}), ev->args);
  // The 5001 in the text below is the conference id. The test never passes it in; the component
  // has kept it since the start and adds it to member requests itself.
  p = Sent(OP_CLICKTOCONFCALL_MEMBER_ADD, from);
  ASSERT_TRUE(p);
  // clang-format off
  EXPECT_EQ(SessionPacket(*p,
      "053002" "11" "084004" "5001" "008011" "01077776666" "007010" "0311110001" "058001" "0"),
      p->raw);
  // clang-format on

  const std::size_t beforeOut = peer_->PacketCount();
  // The own number is recognised in spite of its hyphens and refused before anything is sent, so
  // the packet count stays the same.
  EXPECT_EQ((Codes{kErrMemberOutOwnNumber, 1}), Call("MultiCall_Member_Out", {"031-111-0001"}));
  EXPECT_EQ(beforeOut, peer_->PacketCount());
  ASSERT_EQ(Codes{}, Again("MultiCall_Member_Out", {"01077776666"}));
  ev = WaitEvent(kEvMemberOut);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<std::string>{"0", "01077776666"}), ev->args);
  // Almost the same packet as for adding, but the phone goes under tag 004 here and under 008
  // there.
  p = Sent(OP_CLICKTOCONFCALL_OUT, beforeOut);
  ASSERT_TRUE(p);
  // clang-format off
  EXPECT_EQ(SessionPacket(*p,
      "053002" "11" "084004" "5001" "004011" "01077776666" "007010" "0311110001" "058001" "0"),
      p->raw);
      // The member added later is gone again, and the two staged callees remain in the conference.
      ASSERT_EQ(1u, Gw().Conferences().size());
      EXPECT_EQ((std::vector<std::string>{"01011112222", "0423334444"}), Gw().Conferences()[0].members);
  // clang-format on

  // A refused start forgets the conference: members then go to id 0.
  peer_->Refuse(OP_CLICKTOCONFCALL, 61, 1);
  ASSERT_EQ(Codes{}, Again("MultiCall_Start", {}));
  ev = WaitNth(kEvMultiCallStart, 2);
  ASSERT_TRUE(ev);
  EXPECT_EQ("61", ev->args.at(0));
  const std::size_t beforeAdd = peer_->PacketCount();
  // The component does not refuse this by itself: the request goes out with id 0, and it is the
  // gateway's unknown-conference result that reaches the event.
  ASSERT_EQ(Codes{}, Again("MultiCall_Member_Add", {"01077776666"}));
  ev = WaitNth(kEvMemberAdd, 2);
  ASSERT_TRUE(ev);
  EXPECT_EQ(std::to_string(sim::kResultUnknownConference), ev->args.at(0));
  p = Sent(OP_CLICKTOCONFCALL_MEMBER_ADD, beforeAdd);
  ASSERT_TRUE(p);
  EXPECT_EQ("0", sim::TagValue(p->tags, TAG_CONFERENCE_ID));

  OnHost([&] { obj_->MultiCall_CalleePhone_ClearAll(); });
  EXPECT_EQ("0", Property("nMultiCall_CalleePhone_AddCnt"));
}

TEST_F(Calls, AConferenceTakesAHundredAndTwentySevenCallees) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  // The numbers run from 01010001000 to 01010001126, all different, and the one tried next is new
  // too, so only the limit can refuse it.
  for (int i = 0; i < 127; ++i)
    ASSERT_EQ(Codes{}, Call("MultiCall_CalleePhone_Add", {"0101000" + std::to_string(1000 + i)}));
  EXPECT_EQ((Codes{kErrListFull, 127}), Call("MultiCall_CalleePhone_Add", {"01020002000"}));
  ASSERT_EQ(Codes{}, Call("MultiCall_Start", {}));
  std::optional<sim::ReceivedPacket> p = Sent(OP_CLICKTOCONFCALL);
  ASSERT_TRUE(p);
  // All 127 callees travel in a single request.
  EXPECT_EQ("127", sim::TagValue(p->tags, TAG_DATA_NUM));
}

TEST_F(Calls, PushedNoticesBecomeEventsWhileAPhoneIsSelected) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  // Before a phone is selected call notices are dropped; conference progress
  // is not.
  peer_->Push(OP_CLICKTOCALL_RECV_NOTI,
              sim::CallRecvNotice(11, "0425551234", kOwn, 1, 0, "20261220093000123"));
  peer_->Push(OP_CLICKTOCONFCALL_PROCESS_NOTI, sim::ConferenceProgressNotice("0423334444", 3));
  // The progress notice was pushed second on the same connection. Once its event is there, the
  // call notice before it has been handled too, so the empty list checked next means dropped and
  // not merely late.
  ASSERT_TRUE(WaitEvent(kEvProcessNoti));
  EXPECT_TRUE(Events(kEvCallRecvNoti).empty());
  // A dropped notice must not leave a marker either.
  EXPECT_EQ("", Marker(11));

  ASSERT_NO_FATAL_FAILURE(UsePhone(kOwn));
  peer_->Push(OP_CLICKTOCALL_RECV_NOTI,
              sim::CallRecvNotice(11, "0425551234", kOwn, 1, 3, "20261220093000123"));
  std::optional<Received> ev = WaitEvent(kEvCallRecvNoti);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<std::string>{"20261220093000123", "0425551234", kOwn, "1", "3"}),
            ev->args);
  // The first notice of the phone makes its marker.
  EXPECT_EQ("20261220093000123", Marker(11));

  // Alarm type 2 is a voice-box arrival; an older notice leaves the marker.
  peer_->Push(OP_CLICKTOCALL_RECV_NOTI,
              sim::CallRecvNotice(11, "0425551234", kOwn, 2, 2, "20261220080000000"));
  ev = WaitEvent(kEvVBoxRecvNoti);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<std::string>{"20261220080000000", "0425551234", kOwn, "2", "2"}),
            ev->args);
  // The voice-box arrival raised its own event only and was not reported as a call notice as well.
  EXPECT_EQ(1u, Events(kEvCallRecvNoti).size());
  EXPECT_EQ("20261220093000123", Marker(11));

  // Directions 0 and 1 become the words SEND and RECV; an unknown value such as 7 gives an empty
  // text, and the event is still raised.
  struct Case {
    int direction;
    const char* text;
  } directions[] = {{0, "SEND"}, {1, "RECV"}, {7, ""}};
  std::size_t n = 0;
  for (const Case& d : directions) {
    peer_->Push(OP_CALLLOG_UPDATE_NOTI,
                sim::CallLogNotice(11, {"20261220100000000", d.direction, kOwn, "0425551234", 4}));
    ev = WaitNth(kEvCallLogNoti, ++n);
    ASSERT_TRUE(ev);
    EXPECT_EQ((std::vector<std::string>{"20261220100000000", d.text, kOwn, "0425551234", "4"}),
              ev->args);
  }
  // Call-log notices move the marker too: 10:00 is later than the 09:30 it held.
  EXPECT_EQ("20261220100000000", Marker(11));
}

TEST_F(Calls, TheOfflineCallLogIsAskedForOnlyWithAMarker) {
  // Position 11 has a marker, 12 and 13 none.
  ASSERT_EQ(kSeenOk, SaveSeenTime(kSeenKindCall, 4711, 11, "20261220090000000", ""));
  Gw().AddCallLog(11, {"20261220080000000", 1, "0425551234", kOwn, 0});  // seen already
  // Added with the later call first. The event must list them by time, so the 10:00 call is
  // expected ahead of the 11:00 one.
  Gw().AddCallLog(11, {"20261220110000000", 0, kOwn, "01055551234", 2});
  Gw().AddCallLog(11, {"20261220100000000", 1, "0425551234", kOwn, 1});
  Gw().AddCallLog(12, {"20261220100000000", 1, "0425551234", kFree, 1});
  std::vector<std::string> cells;
  SetHandler([&](const Received& r) {
    if (r.id != kEvOfflineCallLog) return S_OK;
    // This event has no result code: argument 0 is the number of rows and 1 the key.
    const long key = std::stol(r.args.at(1));
    for (long row = 0; row < std::stol(r.args.at(0)); ++row)
      for (const char* c :
           {"szCallTime", "szCallDirect", "szCallerPhone", "szCalleePhone", "nCallResult"})
        cells.push_back(Cell("GetData_OfflineCallLogList", key, row, c));
    return S_OK;
  });
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  std::optional<Received> ev = WaitEvent(kEvOfflineCallLog);
  ASSERT_TRUE(ev);
  EXPECT_EQ("2", ev->args.at(0));
  EXPECT_EQ((std::vector<std::string>{"20261220100000000", "RECV", "0425551234", kOwn, "1",
                                      "20261220110000000", "SEND", kOwn, "01055551234", "2"}),
            Gathered(cells, true));
  // The marker moves to the newest call received, so these rows will not be asked for again.
  EXPECT_EQ("20261220110000000", Marker(11));
  EXPECT_EQ("", Marker(12));

  std::vector<sim::ReceivedPacket> asked;
  for (const sim::ReceivedPacket& p : peer_->Packets())
    if (p.op == OP_CALLLOG_LIST) asked.push_back(p);
  // One request for three lines: those without a marker are skipped. The time sent is the 17-digit
  // marker followed by "999", which makes the 20 characters announced in "099020".
  ASSERT_EQ(1u, asked.size());
  // clang-format off
  EXPECT_EQ(SessionPacket(asked[0],
      "053002" "11" "099020" "20261220090000000999"),
      asked[0].raw);
      EXPECT_EQ(1u, Events(kEvOfflineCallLog).size());
  // clang-format on
}

TEST_F(Calls, AnEmptyOfflineCallLogRaisesNothing) {
  ASSERT_EQ(kSeenOk, SaveSeenTime(kSeenKindCall, 4711, 11, "20261220090000000", ""));
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  // Without this the test could pass simply because the log was never asked for.
  ASSERT_TRUE(Sent(OP_CALLLOG_LIST));
  // A later request's answer comes after the call-log answer on the same
  // connection: by its event the call-log answer was dispatched.
  ASSERT_EQ(Codes{}, Call("Call_Start", {"0425551234"}));
  ASSERT_TRUE(WaitEvent(kEvCallStart));
  EXPECT_TRUE(Events(kEvOfflineCallLog).empty());
  // With no rows there is no newer time, and the marker stays as it was.
  EXPECT_EQ("20261220090000000", Marker(11));
}

}  // namespace
}  // namespace vonaril::testing
