// Call configuration through the object against the gateway stand-in: the
// plan and argument checks, the chains that write back the position's
// configuration row, blocking lists, announcements and the caller-ID permit.
#include "sim/gateway/callconf_behaviour.h"
#include "tests/call_fixture.h"

namespace vonaril::testing {
namespace {

// These ids pick events out of the fixture's record. The run leaves out 0xcb, so an id cannot be
// had by counting on from its neighbour.
constexpr DISPID kEvGetInfo = 0xc9, kEvStateNormal = 0xca, kEvAbsence = 0xcc, kEvOffline = 0xcd,
                 kEvBusy = 0xce, kEvNoAnswer = 0xcf, kEvMissCall = 0xd0, kEvBlockingList = 0xd1,
                 kEvBlocking = 0xd2, kEvBlockingDelete = 0xd3, kEvMentGet = 0xd4, kEvMentSet = 0xd5,
                 kEvPermit = 0xd6;

// The position of kOwn in the fixture's Phones(). The hand-written packets below spell it out as
// "053002" "11", so a change here has to be made in those texts as well.
constexpr int kPos = 11;

class CallConf : public CallFixture {
 protected:
  // The tests use the same gateway state in two ways: they put rows in before a call, and read
  // them back afterwards to see what the component's requests did to them.
  sim::CallConfBehaviour& Gw() { return *peer_->Behaviour<sim::CallConfBehaviour>(); }

  // A row whose every field differs from what the chains write.
  static sim::CallConfigState Row() {
    sim::CallConfigState c;
    c.logout_act = 2;
    c.busy_act = 9;
    c.absn_act = 13;
    c.away_act = 3;
    c.away_act_info = 4;
    // A flag has only two values, so it cannot differ from every written one. The case that turns
    // this flag on, and the one that turns noanswer_sms_noti off, first flip it in their before
    // hook; otherwise the row would already hold the expected value.
    c.use_noanswer_act = true;
    c.noanswer_act = 7;
    c.noanswer_time = 15;
    c.noanswer_sms_noti = false;
    return c;
  }
};

// The table holds members that must fail on the free line, both those that would change something
// and those that only read. CallConf_State_Normal then shows that the line itself works, so the
// refusals come from the plan and not from a failed login.
TEST_F(CallConf, FreePlanAllowsOnlyTheNormalState) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_NO_FATAL_FAILURE(UsePhone(kFree));
  // Taken after login and phone selection, so their packets do not count. The same number later
  // serves as the start index when the one permitted request is looked up.
  const std::size_t before = peer_->PacketCount();
  struct Case {
    const char* member;
    std::vector<Arg> args;
  } refused[] = {
      {"CallConf_GetInfo", {}},
      {"CallConf_State_Reject", {}},
      {"CallConf_State_Absence", {2L, "", 2L, ""}},
      {"CallConf_Offline", {0L, "", ""}},
      {"CallConf_CallBusy", {2L, "", ""}},
      {"CallConf_CallForward_NoAnswer", {0L, "", 5L}},
      {"CallConf_SMSForward_MissCall", {0L, ""}},
      {"CallConf_Blocking_List", {}},
      {"CallConf_Blocking", {}},
      {"CallConf_Blocking_Delete", {}},
      {"CallConf_UserMent_Get", {}},
      {"CallConf_UserMent_Set", {"", "", "", "", "", "", "", "", ""}},
      {"CallConf_Permit_CallRecvNoti", {1L}},
  };
  // Each member appears once in the table, so no one-second guard can hold and plain Call is
  // enough. The two blocking senders are called with nothing staged and still report the plan: the
  // plan check comes before the check of the list count, which answers kErrListCount on a paid
  // line.
  for (const Case& c : refused)
    EXPECT_EQ((Codes{kErrFreePricePlan, 0}), Call(c.member, c.args)) << c.member;
  EXPECT_EQ(before, peer_->PacketCount()) << "a refused method sent something";

  ASSERT_EQ(Codes{}, Call("CallConf_State_Normal", {}));
  std::optional<Received> ev = WaitEvent(kEvStateNormal);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<std::string>{"0", "0"}), ev->args);
  // Each field of the text below is a three-digit tag, a three-digit length and the value:
  // "053002" "12" is tag 53 with two characters, the position of the free line, and "021001" "1"
  // is tag 21 with one character.
  std::optional<sim::ReceivedPacket> p = Sent(OP_CALLSTATE_SET, before);
  ASSERT_TRUE(p);
  // clang-format off
  EXPECT_EQ(SessionPacket(*p,
      "053002" "12" "021001" "1"),
      p->raw);
  // clang-format on
}

// Covers the errors a method returns at once, with no event to wait for. The line is a paid one,
// so the plan check passes and the argument checks are reached.
TEST_F(CallConf, ArgumentsAreCheckedBeforeAnythingIsSent) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  // The memo is one character longer than the forty that the blocking test below stages
  // successfully, so it marks the upper limit from the other side.
  const std::string memo41(41, 'm'), ment101(101, 't');
  struct Case {
    const char* member;
    std::vector<Arg> args;
    // With kErrInvalidArgument the second code is the 1-based place of the bad argument: {2L, "",
    // 6L, ""} fails on the 6 and gives 3. With the number errors it depends on the member: the own
    // number gives 0 from CallConf_State_Absence but 2 from CallConf_Offline. Take it from the
    // member concerned, not from a neighbouring row.
    Codes want;
  } cases[] = {
      {"CallConf_State_Absence", {3L, "0311234567", 2L, ""}, {kErrInvalidArgument, 1}},
      {"CallConf_State_Absence", {1L, "1234567", 0L, ""}, {kErrInvalidArgument, 2}},
      {"CallConf_State_Absence", {1L, "031-111-0001", 0L, ""}, {kErrOwnNumber, 0}},
      {"CallConf_State_Absence", {1L, "15771234", 0L, ""}, {kErrNotDomestic, 0}},
      {"CallConf_State_Absence", {2L, "", 6L, ""}, {kErrInvalidArgument, 3}},
      {"CallConf_State_Absence", {11L, "", 0L, "0212345678"}, {kErrInvalidArgument, 4}},
      {"CallConf_Offline", {5L, "", ""}, {kErrInvalidArgument, 1}},
      {"CallConf_Offline", {1L, "", ""}, {kErrInvalidArgument, 2}},
      {"CallConf_Offline", {1L, kOwn, ""}, {kErrOwnNumber, 2}},
      {"CallConf_Offline", {11L, "", "0311234567"}, {kErrInvalidArgument, 3}},
      {"CallConf_CallBusy", {0L, "", ""}, {kErrInvalidArgument, 1}},
      {"CallConf_CallBusy", {1L, "0012345678", ""}, {kErrNotDomestic, 2}},
      {"CallConf_CallBusy", {11L, "", NullText{}}, {kErrInvalidArgument, 3}},
      {"CallConf_CallForward_NoAnswer", {1L, "0311234567", 3L}, {kErrInvalidArgument, 3}},
      {"CallConf_CallForward_NoAnswer", {1L, "12", 5L}, {kErrInvalidArgument, 2}},
      {"CallConf_CallForward_NoAnswer", {1L, kOwn, 5L}, {kErrOwnNumber, 0}},
      {"CallConf_SMSForward_MissCall", {1L, "0212345678"}, {kErrInvalidArgument, 1}},
      {"CallConf_UserMent_Set",
       {ment101, "", "", "", "", "", "", "", ""},
       {kErrInvalidArgument, 1}},
      {"CallConf_UserMent_Set", {"", "", "", "", "", "", "", "   ", ""}, {kErrInvalidArgument, 8}},
      {"CallConf_UserMent_Set", {"", "", "", "", "", "", "", "", "\t"}, {kErrInvalidArgument, 9}},
      {"CallConf_Blocking_Add", {"", ""}, {kErrInvalidArgument, 1}},
      {"CallConf_Blocking_Add", {"--", ""}, {kErrInvalidArgument, 1}},
      {"CallConf_Blocking_Add", {"0311234567", memo41}, {kErrInvalidArgument, 2}},
      {"CallConf_Blocking_Delete_Add", {NullText{}}, {kErrInvalidArgument, 1}},
      {"CallConf_Blocking", {}, {kErrListCount, 0}},
      {"CallConf_Blocking_Delete", {}, {kErrListCount, 0}},
  };
  const std::size_t before = peer_->PacketCount();
  // The same members come up many times in a row. Again moves the clock by 1100 ms before each
  // call, so that a guard left by the case before cannot answer in place of the argument check.
  for (const Case& c : cases) {
    // The case number is the distance of c from the start of the array, which works only while the
    // loop variable is a reference into it and not a copy.
    EXPECT_EQ(c.want, Again(c.member, c.args)) << c.member << " case " << (&c - cases);
  }
  EXPECT_EQ(before, peer_->PacketCount()) << "a refused method sent something";
  // The refused CallConf_Blocking_Add cases must leave nothing staged: a rejected number or memo
  // may not take up a row.
  EXPECT_EQ("0", Property("nCallConf_Blocking_AddCnt"));
  // The guard of each sending method: a second call within the second.
  EXPECT_EQ(Codes{}, Again("CallConf_GetInfo", {}));
  // Plain Call on purpose: the clock is not moved, so the guard set by the successful call just
  // above still holds.
  EXPECT_EQ((Codes{kErrCalledTooSoon, 0}), Call("CallConf_GetInfo", {}));
}

// Every setting chain: the configuration row that goes back equals the row
// read except the one field the method changes. The stand-in answers each
// request at once, so the answer to the first request may be dispatched
// before the method has returned: the values to write back must be in place
// before it is sent.
TEST_F(CallConf, ChainsWriteBackTheRowReadWithOneFieldChanged) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  using S = sim::CallConfigState;
  struct Case {
    // Only a label for the failure trace; nothing is looked up or compared with it.
    int requestId;
    const char* member;
    std::vector<Arg> args;
    DISPID event;
    // Adjusts the row before the gateway gets it, so that the field under test starts with a value
    // other than the one the method writes.
    void (*before)(S&);
    // Applied to a copy of the starting row to build the expected one. Whatever it leaves alone
    // must come back exactly as it was read.
    void (*change)(S&);
    int forwardCode;  // OP_CALLCONFIG_FWDPHONE_MOD first (0: none)
    // The digits expected on the wire, without the hyphens of the argument: "031-123-4567" goes
    // out as "0311234567". Not looked at when forwardCode is 0.
    const char* forwardPhone;
  } cases[] = {
      {102000004,
       "CallConf_State_Absence",
       {1L, "031-123-4567", 0L, ""},
       kEvAbsence,
       [](S&) {},
       [](S& s) { s.absn_act = 1; },
       1,
       "0311234567"},
      {102000005,
       "CallConf_State_Absence",
       {2L, "", 14L, ""},
       kEvAbsence,
       [](S&) {},
       [](S& s) { s.absn_act = 14; },
       0,
       ""},
      {102000006,
       "CallConf_State_Absence",
       {11L, "", 0L, "010-9999-8888"},
       kEvAbsence,
       [](S&) {},
       [](S& s) { s.absn_act = 11; },
       100,
       "01099998888"},
      {102000007,
       "CallConf_Offline",
       {1L, "0311234567", ""},
       kEvOffline,
       [](S&) {},
       [](S& s) { s.logout_act = 1; },
       1,
       "0311234567"},
      {102000007,
       "CallConf_Offline",
       {11L, "", "01099998888"},
       kEvOffline,
       [](S&) {},
       [](S& s) { s.logout_act = 11; },
       100,
       "01099998888"},
      {102000008,
       "CallConf_Offline",
       {0L, "", ""},
       kEvOffline,
       [](S&) {},
       [](S& s) { s.logout_act = 0; },
       0,
       ""},
      {102000009,
       "CallConf_CallBusy",
       {11L, "", "01099998888"},
       kEvBusy,
       [](S&) {},
       [](S& s) { s.busy_act = 11; },
       100,
       "01099998888"},
      {102000010,
       "CallConf_CallBusy",
       {2L, "", ""},
       kEvBusy,
       [](S&) {},
       [](S& s) { s.busy_act = 2; },
       0,
       ""},
      {102000011,
       "CallConf_CallForward_NoAnswer",
       {1L, "0311234567", 1L},
       kEvNoAnswer,
       [](S& s) { s.use_noanswer_act = false; },
       [](S& s) {
         // The before hook switched this off, so the "Y" in the packet can only come from the
         // method. This case changes three fields together, since action and time belong to the
         // same setting.
         s.use_noanswer_act = true;
         s.noanswer_act = 1;
         s.noanswer_time = 2;  // 1 second is sent as 2
       },
       1,
       "0311234567"},
      {102000012,
       "CallConf_CallForward_NoAnswer",
       {0L, "", 99L},
       kEvNoAnswer,
       [](S&) {},
       [](S& s) { s.use_noanswer_act = false; },
       0,
       ""},
      {102000013,
       "CallConf_SMSForward_MissCall",
       {1L, "01099998888"},
       kEvMissCall,
       [](S&) {},
       [](S& s) { s.noanswer_sms_noti = true; },
       100,
       "01099998888"},
      {102000014,
       "CallConf_SMSForward_MissCall",
       {0L, ""},
       kEvMissCall,
       [](S& s) { s.noanswer_sms_noti = true; },
       [](S& s) { s.noanswer_sms_noti = false; },
       0,
       ""},
  };
  // Events stay recorded from case to case, so each case has to wait for the next one of its id.
  // The three absence cases wait for numbers 1, 2 and 3; waiting for just any event of the id
  // would let the second case pass on the event of the first.
  std::map<DISPID, std::size_t> raised;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.requestId) + " " + c.member);
    S row = Row();
    c.before(row);
    // Set anew for each case, so that a change written by the case before does not show up in this
    // one's expected row.
    Gw().SetConfig(kPos, row);
    Gw().SetConfig(12, S{});  // another line's row comes first in the list
    // The same operations are sent in case after case. Searching from this index finds this case's
    // packets and not those of an earlier one.
    const std::size_t from = peer_->PacketCount();
    ASSERT_EQ(Codes{}, Again(c.member, c.args));
    std::optional<Received> ev = WaitNth(c.event, ++raised[c.event]);
    ASSERT_TRUE(ev);
    EXPECT_EQ((std::vector<std::string>{"0", "0"}), ev->args);

    if (c.forwardCode) {
      std::optional<sim::ReceivedPacket> fwd = Sent(OP_CALLCONFIG_FWDPHONE_MOD, from);
      ASSERT_TRUE(fwd);
      // The use flag goes with the code: forwarding to an ordinary phone (code 1) is sent with
      // "Y", the number stored under code 100 with "N".
      EXPECT_EQ((sim::WireTags{{TAG_POSITION_CODE, "11"},
                               {TAG_FWD_PHONE_CODE, std::to_string(c.forwardCode)},
                               {TAG_FWD_PHONE, c.forwardPhone},
                               {TAG_USE_FWD, c.forwardCode == 1 ? "Y" : "N"}}),
                AfterSession(*fwd));
    }
    // Built from the local copy and not from the gateway, which has been written to by now. The
    // case that passes 0 and 99 seconds shows the point: only the use flag changes, while the time
    // stays at 15 and the action at 7, so the 99 must not reach the row.
    S want = row;
    c.change(want);
    std::optional<sim::ReceivedPacket> mod = Sent(OP_CALLCONFIG_MOD, from);
    ASSERT_TRUE(mod);
    auto yn = [](bool b) { return b ? "Y" : "N"; };
    // The whole tag sequence is compared, so a missing, extra or misplaced tag fails as well as a
    // wrong value. All nine settings go out each time, including the away fields that no case
    // changes.
    EXPECT_EQ((sim::WireTags{{TAG_POSITION_CODE, "11"},
                             {TAG_LOGOUT_ACT, std::to_string(want.logout_act)},
                             {TAG_BUSY_ACT, std::to_string(want.busy_act)},
                             {TAG_ABSN_ACT, std::to_string(want.absn_act)},
                             {TAG_AWAY_ACT, std::to_string(want.away_act)},
                             {TAG_AWAY_ACT_INFO, std::to_string(want.away_act_info)},
                             {TAG_USE_NOANSWER_ACT, yn(want.use_noanswer_act)},
                             {TAG_NOANSWER_ACT, std::to_string(want.noanswer_act)},
                             {TAG_NOANSWER_TIME, std::to_string(want.noanswer_time)},
                             {TAG_NOANSWER_SMS_NOTI, yn(want.noanswer_sms_noti)}}),
              AfterSession(*mod));
    // The packet was right; this checks that the gateway took it for the proper position and now
    // holds the same row.
    EXPECT_EQ(want, Gw().Config(kPos));
    // The absence chains end by setting the user status to absent.
    const bool absence = c.event == kEvAbsence;
    // The absence cases allow the full waiting time for this packet. The others must not send it,
    // and a wait of zero only looks at what has arrived by then, so they do not each sit out the
    // whole timeout.
    std::optional<sim::ReceivedPacket> state = peer_->WaitForPacket(
        OP_CALLSTATE_SET, absence ? kWait : std::chrono::milliseconds(0), from);
    EXPECT_EQ(absence, state.has_value());
    if (state) {
      EXPECT_EQ((sim::WireTag{TAG_USER_STATUS, "2"}), state->tags.back());
    }
  }
}

// Checks one chain byte by byte. The table test compares parsed tags and would not notice a fault
// shared by the writer and the parser, such as a wrong length field.
TEST_F(CallConf, OneRequestByHandWritten) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  Gw().SetConfig(kPos, Row());
  // Ten seconds go out unchanged, as "170002" "10", unlike the single second in the table test,
  // which is sent as 2. The action changes from the 7 of Row() to 1.
  ASSERT_EQ(Codes{}, Call("CallConf_CallForward_NoAnswer", {1L, "031-123-4567", 10L}));
  ASSERT_TRUE(WaitEvent(kEvNoAnswer));
  std::optional<sim::ReceivedPacket> fwd = Sent(OP_CALLCONFIG_FWDPHONE_MOD);
  std::optional<sim::ReceivedPacket> list = Sent(OP_CALLCONFIG_LIST);
  std::optional<sim::ReceivedPacket> mod = Sent(OP_CALLCONFIG_MOD);
  ASSERT_TRUE(fwd && list && mod);
  // clang-format off
  EXPECT_EQ(SessionPacket(*fwd,
      "053002" "11" "109001" "1" "110010" "0311234567" "111001" "Y"),
      fwd->raw);
  // The list request has nothing after the session tag, not even a position. The answer can
  // therefore hold rows of several lines, and the component has to pick the one of the using
  // phone.
  EXPECT_EQ(SessionPacket(*list, ""), list->raw);
  // Busy 9, absence 13 and away 3 and 4 are the values of Row() carried through; only the
  // no-answer action and time differ from it, and the flag was on already.
  EXPECT_EQ(SessionPacket(*mod,
      "053002" "11" "040001" "2" "042001" "9" "045002" "13" "106001" "3" "107001" "4" "169001"
      "Y" "171001" "1" "170002" "10" "130001" "N"),
      mod->raw);
  // clang-format on
}

TEST_F(CallConf, GetInfoReportsTheCacheAfterAChange) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  Gw().SetConfig(kPos, Row());
  // The numbers are stored with hyphens, while the event below is expected to give digits only.
  // The two codes are the forward phone (1) and the message phone (100), which the event reports
  // in separate arguments.
  Gw().SetForward(kPos, 1, "031-123-4567", true);
  Gw().SetForward(kPos, 100, "010-9999-8888", false);
  ASSERT_EQ(Codes{}, Call("CallConf_GetInfo", {}));
  // After the two result codes and the user status come the absence action 2 with announcement 13,
  // logout 2, busy 9, the no-answer flag 1 and its time 15. The no-answer action 7 does not
  // appear.
  std::optional<Received> ev = WaitNth(kEvGetInfo, 1);
  ASSERT_TRUE(ev);
  // Absence 13 is the voice box with announcement 13.
  EXPECT_EQ((std::vector<std::string>{"0", "0", "1", "2", "13", "2", "9", "1", "15", "0311234567",
                                      "0", "01099998888"}),
            ev->args);

  // Changes three things the second report must show: the user status, the absence action and the
  // number under code 100.
  ASSERT_EQ(Codes{}, Call("CallConf_State_Absence", {11L, "", 0L, "01077776666"}));
  ASSERT_TRUE(WaitEvent(kEvAbsence));
  ASSERT_EQ(Codes{}, Again("CallConf_GetInfo", {}));
  ev = WaitNth(kEvGetInfo, 2);
  ASSERT_TRUE(ev);
  // The user status has gone from 1 to 2. Absence 11 is reported as it is, with -1 where the voice
  // box had its announcement number. The new message phone is in the last place, and everything
  // else is as in the first report.
  EXPECT_EQ((std::vector<std::string>{"0", "0", "2", "11", "-1", "2", "9", "1", "15", "0311234567",
                                      "0", "01077776666"}),
            ev->args);
}

// A method that has started its chain returns success, so a later failure can only be told through
// the event. Each refusal here is set for one request, which leaves the following calls
// unaffected.
TEST_F(CallConf, RefusalsAndAMissingRowEndTheChainWithAnEvent) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  Gw().SetConfig(kPos, Row());
  // A refused step names its operation and the server's code.
  peer_->Refuse(OP_CALLCONFIG_FWDPHONE_LIST, 77, 1);
  ASSERT_EQ(Codes{}, Call("CallConf_GetInfo", {}));
  std::optional<Received> ev = WaitEvent(kEvGetInfo);
  ASSERT_TRUE(ev);
  EXPECT_EQ("107", ev->args.at(0));
  EXPECT_EQ("77", ev->args.at(1));
  EXPECT_EQ("1", ev->args.at(2));  // the user status was taken

  // Busy action 9 needs no forward phone, so the chain reads the list and then fails on writing
  // the row back. The event gives 120 for that step, where a missing row gives 119 for the list
  // step.
  peer_->Refuse(OP_CALLCONFIG_MOD, 66, 1);
  ASSERT_EQ(Codes{}, Call("CallConf_CallBusy", {9L, "", ""}));
  ev = WaitEvent(kEvBusy);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<std::string>{"120", "66"}), ev->args);

  // No row for the using phone: nothing to write back, the list step is
  // reported with result 0 and nothing more is sent.
  Gw().RemoveRow(kPos);
  const std::size_t from = peer_->PacketCount();
  ASSERT_EQ(Codes{}, Call("CallConf_Offline", {2L, "", ""}));
  ev = WaitEvent(kEvOffline);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<std::string>{"119", "0"}), ev->args);
  // Used as a fence: its packet follows on the same connection, so a write-back sent by the
  // CallConf_Offline chain would have come in ahead of it. Checking at once without a fence could
  // pass merely because the packet was still on its way.
  ASSERT_EQ(Codes{}, Call("CallConf_UserMent_Get", {}));
  EXPECT_TRUE(NoneBefore(OP_CALLCONFIG_MOD, OP_TTS_MENT_GET, from));
}

TEST_F(CallConf, BlockingListsStageDigitsAndReportEveryAnswer) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  // Staging only fills a list in the object and has no one-second guard: the next call follows
  // directly and must succeed.
  ASSERT_EQ(Codes{}, Call("CallConf_Blocking_Add", {"010-1234-5678", "front desk"}));
  // Spaces are dropped like hyphens, and forty characters is a memo length that must still be
  // accepted.
  ASSERT_EQ(Codes{}, Call("CallConf_Blocking_Add", {"031 222 3333", std::string(40, 'm')}));
  EXPECT_EQ("2", Property("nCallConf_Blocking_AddCnt"));

  // The second answer arrives first; the event lists the answers in arrival
  // order.
  Gw().SetPacketDelays(OP_CALLCONFIG_BARRPHONE_ADD,
                       {std::chrono::milliseconds(150), std::chrono::milliseconds(0)});
  // Filled by the handler on the host thread. The test thread reads it through Gathered, which
  // does the copying on the host thread and so needs no lock.
  std::vector<std::string> cells;
  SetHandler([&](const Received& r) {
    if (r.id != kEvBlocking && r.id != kEvBlockingList && r.id != kEvBlockingDelete) return S_OK;
    const char* accessor = r.id == kEvBlocking       ? "GetData_CallConfBlocking"
                           : r.id == kEvBlockingList ? "GetData_CallConfBlockingList"
                                                     : "GetData_CallConfBlockingDelete";
    // For these three events argument 0 is the result, 1 the number of rows and 2 the key under
    // which the accessor finds them.
    const long key = std::stol(r.args.at(2));
    for (long row = 0; row < std::stol(r.args.at(1)); ++row) {
      cells.push_back(Cell(accessor, key, row, "szBlockingPhone"));
      // Rows of the delete result are read for the phone only; the other two kinds also carry a
      // memo.
      if (r.id != kEvBlockingDelete) cells.push_back(Cell(accessor, key, row, "szBlockingMemo"));
    }
    return S_OK;
  });
  const std::size_t from = peer_->PacketCount();
  ASSERT_EQ(Codes{}, Call("CallConf_Blocking", {}));
  std::optional<Received> ev = WaitEvent(kEvBlocking);
  ASSERT_TRUE(ev);
  EXPECT_EQ("0", ev->args.at(0));
  EXPECT_EQ("2", ev->args.at(1));
  // The first number's answer is held back by 150 ms, so the second number takes row 0. Gathered
  // empties the vector here, so that the cells of the next event are not added to these.
  EXPECT_EQ(
      (std::vector<std::string>{"0312223333", std::string(40, 'm'), "01012345678", "front desk"}),
      Gathered(cells, true));
  std::optional<sim::ReceivedPacket> first = Sent(OP_CALLCONFIG_BARRPHONE_ADD, from);
  ASSERT_TRUE(first);
  // clang-format off
  EXPECT_EQ(SessionPacket(*first,
      "053002" "11" "004011" "01012345678" "189010" "front desk"),
      first->raw);
  // clang-format on
  // Both packets under one number.
  int adds = 0;
  // Two answers come back to one sequence number, and yet a single event is raised: the component
  // has to count the answers before it reports.
  for (const sim::ReceivedPacket& p : peer_->Packets())
    if (p.op == OP_CALLCONFIG_BARRPHONE_ADD && p.seq == first->seq) ++adds;
  EXPECT_EQ(2, adds);
  EXPECT_EQ(2u, Gw().Blocked(kPos).size());
  // Sending does not empty the list.
  EXPECT_EQ("2", Property("nCallConf_Blocking_AddCnt"));

  // The list reads what the gateway keeps.
  ASSERT_EQ(Codes{}, Call("CallConf_Blocking_List", {}));
  ev = WaitEvent(kEvBlockingList);
  ASSERT_TRUE(ev);
  EXPECT_EQ("2", ev->args.at(1));
  // Here the rows stand in the order in which the gateway received the numbers, the reverse of the
  // answer order above.
  EXPECT_EQ(
      (std::vector<std::string>{"01012345678", "front desk", "0312223333", std::string(40, 'm')}),
      Gathered(cells, true));

  // A refused list is reported with the server's code and no rows.
  peer_->Refuse(OP_CALLCONFIG_BARRPHONE_LIST, 55, 1);
  ASSERT_EQ(Codes{}, Again("CallConf_Blocking_List", {}));
  ev = WaitNth(kEvBlockingList, 2);
  ASSERT_TRUE(ev);
  EXPECT_EQ("55", ev->args.at(0));
  EXPECT_EQ("0", ev->args.at(1));

  // Delete one; a refused first answer and a later good one: the result is
  // the last to arrive.
  Gw().SetPacketDelays(OP_CALLCONFIG_BARRPHONE_DEL, {std::chrono::milliseconds(100)});
  peer_->Refuse(OP_CALLCONFIG_BARRPHONE_DEL, 33, 1);
  // This number takes the one refusal. Its row is still reported, but with an empty phone, as the
  // expected cells below show.
  ASSERT_EQ(Codes{}, Call("CallConf_Blocking_Delete_Add", {"0000"}));
  ASSERT_EQ(Codes{}, Call("CallConf_Blocking_Delete_Add", {"010-1234-5678"}));
  EXPECT_EQ("2", Property("nCallConf_Blocking_Delete_AddCnt"));
  ASSERT_EQ(Codes{}, Call("CallConf_Blocking_Delete", {}));
  ev = WaitEvent(kEvBlockingDelete);
  ASSERT_TRUE(ev);
  // The 33 of the refused answer does not survive, because the good answer came after it. A result
  // of 0 thus does not mean that every row was deleted; the rows have to be looked at.
  EXPECT_EQ("0", ev->args.at(0));
  EXPECT_EQ((std::vector<std::string>{"", "01012345678"}), Gathered(cells, true));
  EXPECT_EQ((std::vector<sim::BlockedPhone>{{"0312223333", std::string(40, 'm')}}),
            Gw().Blocked(kPos));

  // The object is called directly here and not through Call, so the test itself has to move to the
  // host thread. Each list has its own clearing method, and both held two rows.
  OnHost([&] {
    obj_->CallConf_Blocking_ClearAll();
    obj_->CallConf_Blocking_Delete_ClearAll();
  });
  EXPECT_EQ("0", Property("nCallConf_Blocking_AddCnt"));
  EXPECT_EQ("0", Property("nCallConf_Blocking_Delete_AddCnt"));
}

TEST_F(CallConf, TheBlockingListHoldsAHundredRows) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  // The numbers 1000 to 1099 are all different, and so is the 2000 tried afterwards: its refusal
  // is due to the full list and not to a duplicate. The second code gives the limit of 100.
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(Codes{}, Call("CallConf_Blocking_Add", {std::to_string(1000 + i), ""}));
  EXPECT_EQ((Codes{kErrListFull, 100}), Call("CallConf_Blocking_Add", {"2000", ""}));
  EXPECT_EQ("100", Property("nCallConf_Blocking_AddCnt"));
  // The delete list has a hundred rows of its own and fills up although the add list is still
  // full.
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(Codes{}, Call("CallConf_Blocking_Delete_Add", {std::to_string(1000 + i)}));
  EXPECT_EQ((Codes{kErrListFull, 100}), Call("CallConf_Blocking_Delete_Add", {"2000"}));
}

TEST_F(CallConf, AnnouncementsGoToTheirTagsAndComeBack) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  const std::size_t from = peer_->PacketCount();
  // Empty texts are allowed, unlike the blank ones refused in the argument test. They are sent as
  // tags of length 000 and not left out: nine arguments give ten such tags, 214 to 222 and 257.
  ASSERT_EQ(Codes{}, Call("CallConf_UserMent_Set", {"", "", "", "", "", "", "", "", ""}));
  ASSERT_TRUE(WaitEvent(kEvMentSet));
  std::optional<sim::ReceivedPacket> empty = Sent(OP_TTS_MENT_SET, from);
  ASSERT_TRUE(empty);
  // clang-format off
  EXPECT_EQ(SessionPacket(*empty,
      "053002" "11" "214000" "215000" "216000" "217000" "218000" "219000" "220000" "221000"
      "222000" "257000"),
      empty->raw);
  // clang-format on

  const std::vector<Arg> texts = {"거절", "기본", "휴가",     "출장",  "외근",
                                  "회의", "퇴근", "오프라인", "통화중"};
  ASSERT_EQ(Codes{}, Again("CallConf_UserMent_Set", texts));
  ASSERT_TRUE(WaitNth(kEvMentSet, 2));
  // The literals are UTF-8, while the gateway keeps the bytes it received, which are in the ANSI
  // code page. The first, eighth and fifth arguments are checked against their tags, so a swapped
  // pair among them would show.
  EXPECT_EQ(plat::Utf8ToAnsi("거절"), Gw().Ment(kPos, TAG_TTS_MENT_BARR));
  EXPECT_EQ(plat::Utf8ToAnsi("오프라인"), Gw().Ment(kPos, TAG_TTS_MENT_LOGOUT));
  EXPECT_EQ(plat::Utf8ToAnsi("외근"), Gw().Ment(kPos, TAG_TTS_MENT_OUT_WORK));
  ASSERT_EQ(Codes{}, Call("CallConf_UserMent_Get", {}));
  std::optional<Received> ev = WaitEvent(kEvMentGet);
  ASSERT_TRUE(ev);
  std::vector<std::string> want{"0"};
  // Every entry of texts is a string literal, which is what this std::get relies on; an entry of
  // another type would make it throw. The texts come back as UTF-8 in argument order, after the
  // result code.
  for (const Arg& a : texts) want.push_back(std::get<const char*>(a));
  EXPECT_EQ(want, ev->args);
}

TEST_F(CallConf, PermitChangesTheLineAndItsCachedFlag) {
  ASSERT_NO_FATAL_FAILURE(Activate(kOwn));
  const std::size_t from = peer_->PacketCount();
  ASSERT_EQ(Codes{}, Call("CallConf_Permit_CallRecvNoti", {1L}));
  std::optional<Received> ev = WaitEvent(kEvPermit);
  ASSERT_TRUE(ev);
  EXPECT_EQ((std::vector<std::string>{"0"}), ev->args);
  // The request carries further settings of the line next to the changed one. Two of them, tags
  // 048 and 015, are sent with length 000 and no value.
  std::optional<sim::ReceivedPacket> p = Sent(OP_USERPOS_MOD, from);
  ASSERT_TRUE(p);
  // clang-format off
  EXPECT_EQ(SessionPacket(*p,
      "053002" "11" "047001" "N" "048000" "015000" "113001" "N" "183001" "Y" "131001" "N"),
      p->raw);
  // clang-format on
  // The next activation reports the cached flag.
  plat::ShiftClock(std::chrono::milliseconds(1100));
  // UsePhone does not go through Again, so the clock is moved by hand first. The activation at the
  // start raised the first event of this kind, hence the wait for the second.
  ASSERT_NO_FATAL_FAILURE(UsePhone(kOwn));
  ev = WaitNth(kEvSetUsingPhone, 2);
  ASSERT_TRUE(ev);
  EXPECT_EQ("1", ev->args.back());
}

}  // namespace
}  // namespace vonaril::testing
