/*
 * Tests the parsing of message bodies into typed records and the functions that work on those
 * records. The helpers write tags into a body, ParseResponse turns the body into an owned record,
 * and the results are compared either field by field through RecordAs or as the text that
 * DescribeRecord makes. Because so many checks go through that text, an error in DescribeRecord
 * shows up as failures in parsing tests too. The tests share no state. Within a test the RecordPtr
 * must outlive every typed pointer taken from it, since those pointers only borrow.
 */
#include "protocol/record.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "protocol/codes.h"
#include "protocol/packet_limits.h"
#include "protocol/records.h"
#include "protocol/tags.h"

namespace vonaril {
namespace {

// One tag as the gateway writes it: "%03d%03d%s".
std::string Tag(int code, std::string_view value) {
  // Three digits of code and three of length take 6 characters plus the terminator, so 8 bytes
  // leave one to spare. The format pads but does not limit: a value of 1000 bytes or more would
  // write a four-digit length and put every later tag out of step. Keep values at 999 bytes or
  // less, which is the longest used here.
  char head[8];
  std::snprintf(head, sizeof head, "%03d%03zu", code, value.size());
  // The value is copied by its length, not up to a zero byte, so a value holding zero bytes or
  // CP949 text goes in unchanged and agrees with the length in the head.
  return head + std::string(value);
}

// Joins tags in the order given, which matters because row starts and repeated tags depend on it.
// The pairs hold only views, so a temporary string passed as a value lives just until the end of
// the calling statement; that is enough, as the returned body is a copy.
std::string Body(std::initializer_list<std::pair<int, std::string_view>> tags) {
  std::string body;
  for (const auto& [code, value] : tags) body += Tag(code, value);
  return body;
}

// Splits a description into lines without their line breaks. The break after the last line adds no
// empty entry, and an empty text gives an empty vector, so callers must know that there is a line
// before they use front().
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Parses body into holder and returns the record as an R, or null when op's record is not an R.
// The pointer belongs to holder: parsing into the same holder again frees the earlier record, and
// a pointer kept from the first call then dangles.
template <class R>
R* Parsed(int op, RecordPtr& holder, std::string_view body) {
  holder = ParseResponse(op, body);
  return RecordAs<R>(op, holder.get());
}

// Checked while compiling: these operations map to the record types that the tests below cast to.
// The second one matters because RecordAsChecksTheOperationsType uses ConfCallMemberRecord with
// that operation, and a changed mapping should stop the build with a clear cause.
static_assert(std::is_same_v<RecordFor<OP_LOGIN>, LoginRecord>);
static_assert(std::is_same_v<RecordFor<OP_CLICKTOCONFCALL_OUT>, ConfCallMemberRecord>);

// Every record type through the parser once: the body's tags must land in the
// named fields, and fields whose tag is absent keep their start values.
// `exact` cases compare the whole description.
TEST(Record, EveryRecordTypeParses) {
  // One message and what its record must show. The expected strings are whole lines of
  // DescribeRecord, so a list row is named as row[1].field, counted from 1, and texts carry their
  // quotes.
  struct Case {
    int op;
    std::string body;
    // In an exact case these must be all the lines in the record's field order, not the order of
    // the tags in the body. Otherwise they are a selection in free order.
    std::vector<std::string> expect;
    // Exact cases also catch a field that is added, lost or moved. The others check only that the
    // listed lines exist, so an additional field in such a record goes unnoticed.
    bool exact = false;
  };
  // Some cases carry an extra point. The OP_LOGOUT body has a TAG_MESSAGE its record has no field
  // for, and it must vanish without trace. In OP_USERPOS_LIST the second TAG_POSITION_CODE opens
  // row 2, whose nPriceCode is back at -1 instead of row 1's 3, and the prefix "00700" is cut to
  // "0070". OP_CALLLOG_LIST announces one row in TAG_DATA_NUM but has two TAG_CALL_TIME tags and
  // so two rows. OP_CLICKTOCALL_RESERVECALL_ADD leaves out TAG_REPEAT_END_OPT, so nRepeatEndOpt
  // shows its start value 3.
  const Case cases[] = {
      {OP_LOGOUT, Body({{TAG_RESULT, "0"}, {TAG_MESSAGE, "not mine"}}), {"nResult=0"}, true},
      {OP_CALLSTATE_SET,
       Body({{TAG_POSITION_CODE, "2"}, {TAG_RESULT, "0"}}),
       {"nResult=0", "nPosition=2"},
       true},
      {OP_PARTNER_AUTH,
       Body({{TAG_RESULT, "1"},
             {TAG_PARTNER_AUTH_RESULT, "0000"},
             {TAG_PARTNER_AUTH_DESCRIPTION, "OK"}}),
       {"nResult=1", R"(szPartnerResult="0000")", R"(szPartnerDescription="OK")"},
       true},
      {OP_LOGIN,
       Body({{TAG_RESULT, "1"},
             {TAG_SESSION_ID, "SID123"},
             {TAG_ENTRY_ID, "42"},
             {TAG_UNITED_ID, "Y"},
             {TAG_ENCODED_SID, "ENC"},
             {TAG_APP_UID, "U"},
             {TAG_APP_SID, "S"},
             {TAG_APP_KEY, "K"},
             {TAG_APP_DID, "0212345678"},
             {TAG_OPERATOR_DID, "0698765432"}}),
       {"nResult=1", R"(szSessionId="SID123")", "nEntryId=42", "bUnitedId=1",
        R"(szEncodedSid="ENC")", R"(szAppUid="U")", R"(szAppSid="S")", R"(szAppKey="K")",
        R"(szAppDid="0212345678")", R"(szOperatorDid="0698765432")"},
       true},
      {OP_RELOGIN,
       Body({{TAG_PARTNER_AUTH_RESULT, "0000"}, {TAG_SESSION_ID, "SID2"}}),
       {"nResult=-1", R"(szPartnerResult="0000")", R"(szSessionId="SID2")"},
       true},
      {OP_LOGOUT_NOTI,
       Body({{TAG_RESULT, "1"}, {TAG_REASON, "other login"}}),
       {R"(szReason="other login")"}},
      {OP_PUBLICIP_GET, Body({{TAG_IP_ADDR, "10.1.2.3"}}), {R"(szIpAddr="10.1.2.3")"}},
      {OP_USERPOS_SEL,
       Body({{TAG_RESULT, "1"}, {TAG_POSITION_CODE, "2"}}),
       {"nResult=1", "nPosition=2", "nUserStatus=-1"},
       true},
      {OP_MACADDR_CHECK,
       Body({{TAG_RESULT, "1"}, {TAG_POSITION_CODE, "0"}}),
       {"nPosition=0", "nMacAuthResult=1"}},
      {OP_MACADDR_GET,
       Body({{TAG_MAC_ADDR, "00-11-22"}}),
       {"nPosition=-1", R"(szMacAddr="00-11-22")"}},
      {OP_USERPOS_LIST,
       Body({{TAG_RESULT, "1"},
             {TAG_DATA_NUM, "2"},
             {TAG_POSITION_CODE, "1"},
             {TAG_USER_POS_NAME, "Office"},
             {TAG_PHONE, "0212345678"},
             {TAG_PRICE_CODE, "3"},
             {TAG_USE_CIVIL_URL, "Y"},
             {TAG_CIVILITIES, "Mr"},
             {TAG_URL_CIVIL, "http://c"},
             {TAG_CALL_LOG_SERVER_SAVE, "Y"},
             {TAG_SMS_CNT, "10"},
             {TAG_SENDSMS_SAVE, "N"},
             {TAG_INIT_PAGE, "Y"},
             {TAG_INTERNATIONAL_CALL, "Y"},
             {TAG_LD_SAUPJA, "00700"},
             {TAG_USE_KEY_NUMBER, "Y"},
             {TAG_USE_CARRIER, "Y"},
             {TAG_PERMIT_CID, "Y"},
             {TAG_KEYPHONE_EXT_NUM, "1234"},
             {TAG_EVENT_EXPIRE_NOTI, "Y"},
             {TAG_POSITION_CODE, "2"}}),
       {"nResult=1",
        "nDataNum=2",
        "row[1].nPosition=1",
        R"(row[1].szUserPosName="Office")",
        R"(row[1].szPhone="0212345678")",
        "row[1].nPriceCode=3",
        "row[1].bUseCivilUrl=1",
        R"(row[1].szCivilities="Mr")",
        R"(row[1].szUrlCivil="http://c")",
        "row[1].bCallLogServerSave=1",
        "row[1].nSmsCnt=10",
        "row[1].bSendSmsSave=0",
        "row[1].bInitPage=1",
        "row[1].bInternationalCall=1",
        R"(row[1].szLdSaupja="0070")",
        "row[1].bUseKeyNumber=1",
        "row[1].bUseCarrier=1",
        "row[1].bPermitCid=1",
        R"(row[1].szKeyphoneExtNum="1234")",
        "row[1].bEventExpireNoti=1",
        "row[2].nPosition=2",
        "row[2].nPriceCode=-1",
        R"(row[2].szPhone="")",
        "row[2].bUseCivilUrl=0"}},
      {OP_CALLLOG_LIST,
       Body({{TAG_RESULT, "1"},
             {TAG_POSITION_CODE, "0"},
             {TAG_DATA_NUM, "1"},
             {TAG_CALL_TIME, "20140428021325"},
             {TAG_SEND_PHONE, "0211"},
             {TAG_RECV_PHONE, "0222"},
             {TAG_CALL_DIRECTION, "1"},
             {TAG_CALL_RESULT, "2"},
             {TAG_CALL_TIME, "20140428021400"}}),
       {"nPosition=0", R"(row[1].szCallTime="20140428021325")", R"(row[1].szSendPhone="0211")",
        R"(row[1].szRecvPhone="0222")", "row[1].nCallDirection=1", "row[1].nCallResult=2",
        "row[2].nCallDirection=-1", "row[2].nCallResult=0"}},
      {OP_CALLLOG_UPDATE_NOTI,
       Body({{TAG_CALL_TIME, "20140101000000"},
             {TAG_SEND_PHONE, "a"},
             {TAG_RECV_PHONE, "b"},
             {TAG_CALL_RESULT, "3"}}),
       {R"(szCallTime="20140101000000")", R"(szSendPhone="a")", R"(szRecvPhone="b")",
        "nCallDirection=-1", "nCallResult=3"}},
      {OP_CLICKTOCALL_RECV_NOTI,
       Body({{TAG_RESULT, "1"},
             {TAG_POSITION_CODE, "1"},
             {TAG_ALARM_TYPE, "2"},
             {TAG_SEND_PHONE, "0101"},
             {TAG_RECV_PHONE, "0202"},
             {TAG_IS_FREE_CID, "Y"},
             {TAG_CALL_TIME, "t"},
             {TAG_CALL_ACT, "5"},
             {TAG_DATA_NUM, "1"},
             {TAG_FRIEND_ID, "friend"},
             {TAG_USE_CIVIL_URL, "Y"},
             {TAG_URL_CIVIL, "u"},
             {TAG_CIVILITIES, "c"},
             {TAG_URL_IMAGE, "img"}}),
       {"nAlarmType=2", R"(szSendPhone="0101")", R"(szRecvPhone="0202")", "bIsFreeCid=1",
        R"(szCallTime="t")", "nCallAct=5", "nDataNum=1", R"(row[1].szFriendId="friend")",
        "row[1].bUseCivilUrl=1", R"(row[1].szUrlCivil="u")", R"(row[1].szCivilities="c")",
        R"(row[1].szUrlImage="img")"}},
      {OP_CALLCONFIG_LIST,
       Body({{TAG_RESULT, "1"},
             {TAG_DATA_NUM, "2"},
             {TAG_POSITION_CODE, "3"},
             {TAG_LOGOUT_ACT, "1"},
             {TAG_BUSY_ACT, "2"},
             {TAG_ABSN_ACT, "3"},
             {TAG_AWAY_ACT, "4"},
             {TAG_AWAY_ACT_INFO, "5"},
             {TAG_USE_NOANSWER_ACT, "Y"},
             {TAG_NOANSWER_ACT, "6"},
             {TAG_NOANSWER_TIME, "20"},
             {TAG_NOANSWER_SMS_NOTI, "Y"},
             {TAG_POSITION_CODE, "4"}}),
       {"row[1].nPosition=3", "row[1].nLogoutAct=1", "row[1].nBusyAct=2", "row[1].nAbsnAct=3",
        "row[1].nAwayAct=4", "row[1].nAwayActInfo=5", "row[1].bUseNoanswerAct=1",
        "row[1].nNoanswerAct=6", "row[1].nNoanswerTime=20", "row[1].bNoanswerSmsNoti=1",
        "row[2].nPosition=4", "row[2].nLogoutAct=-1", "row[2].nAwayActInfo=-1",
        "row[2].bUseNoanswerAct=0", "row[2].nNoanswerTime=-1", "row[2].bNoanswerSmsNoti=0"}},
      {OP_CALLCONFIG_FWDPHONE_LIST,
       Body({{TAG_POSITION_CODE, "1"},
             {TAG_DATA_NUM, "1"},
             {TAG_FWD_PHONE_CODE, "2"},
             {TAG_FWD_PHONE, "0101"},
             {TAG_USE_FWD, "Y"}}),
       {"nPosition=1", "row[1].nFwdPhoneCode=2", R"(row[1].szFwdPhone="0101")",
        "row[1].bUseFwd=1"}},
      {OP_CALLCONFIG_BARRPHONE_LIST,
       Body({{TAG_PHONE, "0101"}, {TAG_BARR_MEMO, "spam"}}),
       {R"(row[1].szPhone="0101")", R"(row[1].szBarrMemo="spam")"}},
      {OP_CALLCONFIG_BARRPHONE_ADD,
       Body({{TAG_RESULT, "0"},
             {TAG_POSITION_CODE, "1"},
             {TAG_PHONE, "0101"},
             {TAG_BARR_MEMO, "memo"}}),
       {"nPosition=1", R"(szPhone="0101")", R"(szBarrMemo="memo")"}},
      {OP_CALLCONFIG_BARRPHONE_DEL, Body({{TAG_PHONE, "0102"}}), {R"(szPhone="0102")"}},
      {OP_TTS_MENT_GET,
       Body({{TAG_TTS_MENT_ABSENCE, "a"},
             {TAG_TTS_MENT_VACATION, "b"},
             {TAG_TTS_MENT_BUSINESS_TRIP, "c"},
             {TAG_TTS_MENT_OUT_WORK, "d"},
             {TAG_TTS_MENT_MEETING, "e"},
             {TAG_TTS_MENT_WORK_END, "f"},
             {TAG_TTS_MENT_AWAY, "g"},
             {TAG_TTS_MENT_LOGOUT, "h"},
             {TAG_TTS_MENT_BUSY, "i"},
             {TAG_TTS_MENT_BARR, "j"}}),
       {"nResult=-1", "nPosition=-1", R"(szTtsMentAbsence="a")", R"(szTtsMentVacation="b")",
        R"(szTtsMentBusinessTrip="c")", R"(szTtsMentOutWork="d")", R"(szTtsMentMeeting="e")",
        R"(szTtsMentWorkEnd="f")", R"(szTtsMentAway="g")", R"(szTtsMentLogout="h")",
        R"(szTtsMentBusy="i")", R"(szTtsMentBarr="j")"},
       true},
      {OP_CLICKTOCALL, Body({{TAG_RESULT, "0"}, {TAG_CALL_REPORT, "7"}}), {"nCallReport=7"}},
      {OP_CLICKTOCONFCALL, Body({{TAG_RESULT, "0"}}), {"nConferenceId=-1"}},
      {OP_CLICKTOCONFCALL_PROCESS_NOTI,
       Body({{TAG_RESULT, "0"}, {TAG_RECV_PHONE, "0101"}}),
       {R"(szRecvPhone="0101")", R"(szFriendCode="0")", "nCallReport=-1"}},
      {OP_CLICKTOCONFCALL_MEMBER_ADD,
       Body({{TAG_CONFERENCE_ID, "3"}, {TAG_RECV_PHONE, "0101"}, {TAG_FRIEND_CODE, "F1"}}),
       {"nConferenceId=3", R"(szRecvPhone="0101")", R"(szFriendCode="F1")"}},
      {OP_CLICKTOCONFCALL_FLOOR,
       Body({{TAG_PHONE, "0101"}}),
       {R"(szPhone="0101")", R"(szFriendCode="0")"}},
      {OP_CLICKTOSMS_CHECK,
       Body({{TAG_CHECK_RESULT, "1"},
             {TAG_SENT_CNT_MONTH, "5"},
             {TAG_SMS_LIMIT_CNT_PER_MONTH, "100"},
             {TAG_SERVER_TIME, "20140101"},
             {TAG_SMS_LIMIT_CNT_PER_DAY, "10"},
             {TAG_MESSAGE, "msg"},
             {TAG_URL_LINK, "http://l"},
             {TAG_SMS_LIMIT_CNT_PER_1TIME, "20"},
             {TAG_SMS_TYPE, "SMS"}}),
       {"nCheckResult=1", "nSentCntMonth=5", "nSmsLimitCntPerMonth=100",
        R"(szServerTime="20140101")", "nSmsLimitCntPerDay=10", R"(szMessage="msg")",
        R"(szUrlLink="http://l")", "nSmsLimitCntPer1Time=20", R"(szSmsType="SMS")"}},
      {OP_CLICKTOSMS_BULK_CHECK, Body({{TAG_CHECK_RESULT, "2"}}), {"nCheckResult=2"}},
      {OP_CLICKTOSMS_BULK_SEND,
       Body({{TAG_REQ_ID, "7"},
             {TAG_MESSAGE, "hi"},
             {TAG_SEND_TIME, "t"},
             {TAG_DATA_NUM, "2"},
             {TAG_SEND_SMS_ID, "100"},
             {TAG_RECV_PHONE, "0101"},
             {TAG_SEND_SMS_ID, "101"},
             {TAG_RECV_PHONE, "0102"}}),
       {"nReqId=7", R"(szMessage="hi")", R"(szSendTime="t")", "row[1].nSendSmsId=100",
        R"(row[1].szRecvPhone="0101")", "row[2].nSendSmsId=101", R"(row[2].szRecvPhone="0102")"}},
      {OP_CLICKTOSMS_RESERVE, Body({{TAG_RESERVE_SMS_ID, "55"}}), {"nReserveSmsId=55"}},
      {OP_CLICKTOSMS_FREE_COUNT_CHECK,
       Body({{TAG_SMS_FREE_COUNT1, "1"},
             {TAG_SMS_FREE_COUNT2, "2"},
             {TAG_SMS_FREE_COUNT3, "3"},
             {TAG_SMS_FREE_COUNT4, "4"},
             {TAG_SMS_FREE_COUNT5, "5"}}),
       {"nSmsFreeCount1=1", "nSmsFreeCount2=2", "nSmsFreeCount3=3", "nSmsFreeCount4=4",
        "nSmsFreeCount5=5"}},
      {OP_CLICKTOSMS_FREE_COUNT_NOTI, Body({{TAG_SMS_CNT, "9"}}), {"nSmsCnt=9"}},
      {OP_CLICKTOSMS_SEND_NOTI,
       Body({{TAG_SMS_ID, "4"}, {TAG_SMS_SEND_RESULT, "0"}}),
       {"nSmsNotiFlag=-1", "nSmsId=4", "nSmsSendResult=0"}},
      {OP_CLICKTOSMS_RECV_NOTI,
       Body({{TAG_RECV_SMS_ID, "8"},
             {TAG_SEND_TIME, "t"},
             {TAG_SEND_PHONE, "s"},
             {TAG_REPLY_PHONE, "r"},
             {TAG_RECV_PHONE, "c"},
             {TAG_MESSAGE, "m"}}),
       {"nRecvSmsId=8", R"(szSendTime="t")", R"(szSendPhone="s")", R"(szReplyPhone="r")",
        R"(szRecvPhone="c")", R"(szMessage="m")"}},
      {OP_CLICKTOSMS_SENDSMS_PAGE_LIST,
       Body({{TAG_START_INDEX, "1"},
             {TAG_ITEM_COUNT, "10"},
             {TAG_ITEM_TOTAL_COUNT, "99"},
             {TAG_DATA_NUM, "1"},
             {TAG_SEND_SMS_ID, "1"},
             {TAG_SEND_TIME, "t"},
             {TAG_RECV_PHONE, "0101"},
             {TAG_MESSAGE, "m"},
             {TAG_SMS_SEND_RESULT, "4"}}),
       {"nStartIndex=1", "nItemCount=10", "nItemTotalCount=99", "nDataNum=1", "row[1].nSendSmsId=1",
        R"(row[1].szSendTime="t")", R"(row[1].szRecvPhone="0101")", R"(row[1].szMessage="m")",
        "row[1].nSmsSendResult=4"}},
      {OP_CLICKTOSMS_RECVSMS_PAGE_LIST,
       Body({{TAG_RECV_SMS_ID, "2"},
             {TAG_RECV_TIME, "rt"},
             {TAG_REPLY_PHONE, "0101"},
             {TAG_MESSAGE, "m"}}),
       {"nStartIndex=-1", "nItemCount=-1", "nItemTotalCount=0", "row[1].nRecvSmsId=2",
        R"(row[1].szRecvTime="rt")", R"(row[1].szReplyPhone="0101")", R"(row[1].szMessage="m")"}},
      {OP_CLICKTOSMS_RESERVESMS_PAGE_LIST,
       Body({{TAG_RESERVE_SMS_ID, "3"},
             {TAG_RECV_PHONE, "0101"},
             {TAG_RESERVE_TIME, "rt"},
             {TAG_MESSAGE, "m"}}),
       {"row[1].nReserveSmsId=3", R"(row[1].szRecvPhone="0101")", R"(row[1].szReserveTime="rt")",
        R"(row[1].szMessage="m")"}},
      {OP_CLICKTOSMS_RECVSMS_LIST,
       Body({{TAG_POSITION_CODE, "1"}, {TAG_RECV_SMS_ID, "2"}, {TAG_RECV_TIME, "t"}}),
       {"nPosition=1", "row[1].nRecvSmsId=2", R"(row[1].szRecvTime="t")"}},
      {OP_CLICKTOSMS_SENDSMS_DEL, Body({{TAG_SEND_SMS_ID, "12"}}), {"nSendSmsId=12"}},
      {OP_CLICKTOSMS_RECVSMS_DEL, Body({{TAG_RECV_SMS_ID, "13"}}), {"nRecvSmsId=13"}},
      {OP_CLICKTOSMS_RESERVESMS_DEL,
       Body({{TAG_RESERVE_SMS_ID, "14"}, {TAG_RECV_PHONE, "0101"}}),
       {"nReserveSmsId=14", R"(szRecvPhone="0101")"}},
      {OP_VMS_LIST,
       Body({{TAG_SEND_TIME, "t1"},
             {TAG_SEND_PHONE, "s1"},
             {TAG_PLAY_TIME, "30"},
             {TAG_URL_VOICE, "u1"},
             {TAG_DATA_CHECK, "Y"}}),
       {R"(row[1].szSendTime="t1")", R"(row[1].szSendPhone="s1")", "row[1].nPlayTime=30",
        R"(row[1].szUrlVoice="u1")", "row[1].bDataCheck=1"}},
      {OP_VMS_DEL, Body({{TAG_SEND_TIME, "t"}}), {R"(szSendTime="t")"}},
      {OP_VOICEMSG_CHECK,
       Body({{TAG_CHECK_RESULT, "1"},
             {TAG_SENT_CNT_MONTH, "2"},
             {TAG_VOICEMSG_LIMIT_CNT_PER_MONTH, "3"}}),
       {"nCheckResult=1", "nSentCntMonth=2", "nVoiceMsgLimitCntPerMonth=3"}},
      {OP_VOICEMSG_LIST,
       Body({{TAG_VOICEMSG_ID, "5"},
             {TAG_VOICEMSG_SERVICE_TYPE, "1"},
             {TAG_VOICEMSG_TITLE, "title"},
             {TAG_SEND_TIME, "st"},
             {TAG_DATA_CHECK, "Y"},
             {TAG_IS_RESERVE, "Y"},
             {TAG_RESERVE_TIME, "rt"},
             {TAG_SEND_TRY, "Y"},
             {TAG_UPDATE_TIME, "ut"}}),
       {"row[1].nVoiceMsgId=5", "row[1].nVoiceMsgServiceType=1",
        R"(row[1].szVoiceMsgTitle="title")", R"(row[1].szSendTime="st")", "row[1].bDataCheck=1",
        "row[1].bIsReserve=1", R"(row[1].szReserveTime="rt")", "row[1].bSendTry=1",
        R"(row[1].szUpdateTime="ut")"}},
      {OP_VOICEMSG_DEL, Body({{TAG_VOICEMSG_ID, "6"}}), {"nVoiceMsgId=6"}},
      {OP_VOICEMSG_COMPLETE_NOTI,
       Body({{TAG_VOICEMSG_ID, "7"}, {TAG_VOICEMSG_TITLE, "tt"}}),
       {"nVoiceMsgId=7", R"(szVoiceMsgTitle="tt")"}},
      {OP_TTS_PRE_LISTENING, Body({{TAG_URL_VOXFILE, "http://v"}}), {R"(szUrlVoxFile="http://v")"}},
      {OP_USERINFO_GET,
       Body({{TAG_USER_NAME, "name"},
             {TAG_COMPANY, "co"},
             {TAG_TEAM, "team"},
             {TAG_TITLE, "title"},
             {TAG_MOBILE_PHONE, "m"},
             {TAG_OFFICE_PHONE, "o"},
             {TAG_HOME_PHONE, "h"},
             {TAG_FAX_PHONE, "f"},
             {TAG_EMAIL, "e"},
             {TAG_FRIEND_MEMO, "memo"},
             {TAG_ZIP_CODE, "12345"},
             {TAG_ADDRESS, "addr"},
             {TAG_SYNC_TIME_ADDR, "s1"},
             {TAG_SYNC_TIME_CALLGROUP, "s2"},
             {TAG_SYNC_TIME_HOTKEY, "s3"},
             {TAG_URL_FAQ, "faq"},
             {TAG_URL_MANUAL, "man"},
             {TAG_URL_IMAGE_RESIZE, "res"},
             {TAG_ADDR_LIMIT_CNT, "100"},
             {TAG_URL_WELCOME, "wel"},
             {TAG_URL_WELCOME_ON, "Y"},
             {TAG_RECOMMEND_COUNT, "3"}}),
       {"nResult=-1",
        R"(szUserName="name")",
        R"(szCompany="co")",
        R"(szTeam="team")",
        R"(szTitle="title")",
        R"(szMobilePhone="m")",
        R"(szOfficePhone="o")",
        R"(szHomePhone="h")",
        R"(szFaxPhone="f")",
        R"(szEmail="e")",
        R"(szFriendMemo="memo")",
        R"(szZipCode1="123")",
        R"(szZipCode2="45")",
        R"(szAddress="addr")",
        R"(szSyncTimeAddr="s1")",
        R"(szSyncTimeCallGroup="s2")",
        R"(szSyncTimeHotkey="s3")",
        R"(szUrlFaq="faq")",
        R"(szUrlManual="man")",
        R"(szUrlImageResize="res")",
        "nAddrLimitCnt=100",
        R"(szUrlWelcome="wel")",
        "bUrlWelcomeOn=1",
        "nRecommendCount=3"},
       true},
      {OP_THANK_SMS_GET,
       Body({{TAG_THANK_SMS_TXT1, "t1"}, {TAG_THANK_SMS_TXT5, "t5"}}),
       {R"(szThankSmsTxt1="t1")", R"(szThankSmsTxt2="")", R"(szThankSmsTxt5="t5")"}},
      {OP_CLICKTOSMS_SENDSMS_LIST,
       Body({{TAG_SEND_SMS_ID, "1"},
             {TAG_SEND_TIME, "t"},
             {TAG_RECV_PHONE, "r"},
             {TAG_MESSAGE, "m"},
             {TAG_SMS_SEND_RESULT, "0"}}),
       {"row[1].nSendSmsId=1", R"(row[1].szSendTime="t")", R"(row[1].szRecvPhone="r")",
        R"(row[1].szFriendCode="0")", R"(row[1].szMessage="m")", "row[1].nSmsSendResult=0"}},
      {OP_CLICKTOSMS_RESERVESMS_LIST,
       Body({{TAG_RESERVE_SMS_ID, "1"},
             {TAG_RECV_PHONE, "r"},
             {TAG_FRIEND_CODE, "F"},
             {TAG_RESERVE_TIME, "t"},
             {TAG_MESSAGE, "m"}}),
       {"row[1].nReserveSmsId=1", R"(row[1].szRecvPhone="r")", R"(row[1].szFriendCode="F")",
        R"(row[1].szReserveTime="t")", R"(row[1].szMessage="m")"}},
      {OP_CLICKTOSMS_SENDRESULT_LIST,
       Body({{TAG_SEND_SMS_ID, "1"}}),
       {"row[1].nSendSmsId=1", "row[1].nSmsSendResult=-1"}},
      {OP_CALLRECORD_LIST,
       Body({{TAG_CALL_TIME, "t"},
             {TAG_RECV_PHONE, "r"},
             {TAG_PLAY_TIME, "5"},
             {TAG_URL_VOICE, "u"},
             {TAG_DATA_CHECK, "Y"}}),
       {R"(row[1].szCallTime="t")", R"(row[1].szRecvPhone="r")", "row[1].nPlayTime=5",
        R"(row[1].szUrlVoice="u")", "row[1].bDataCheck=1"}},
      {OP_CALLRECORD_DEL, Body({{TAG_CALL_TIME, "t"}}), {R"(szCallTime="t")"}},
      {OP_CALLLOG_DEL,
       Body({{TAG_RESULT, "0"},
             {TAG_DATA_NUM, "3"},
             {TAG_CALL_TIME, "t1"},
             {TAG_CALL_TIME, "t2"},
             {TAG_CALL_TIME, "t3"}}),
       {"nResult=0", "nPosition=-1", "nDataNum=3", R"(row[1].szCallTime="t1")",
        R"(row[2].szCallTime="t2")", R"(row[3].szCallTime="t3")"},
       true},
      {OP_CLICKTOCALL_RESERVECALL_ADD,
       Body({{TAG_RESERVE_NO, "9"},
             {TAG_RECV_PHONE, "0101"},
             {TAG_RESERVE_YEAR, "2014"},
             {TAG_RESERVE_MONTH, "04"},
             {TAG_RESERVE_DAY, "28"},
             {TAG_RESERVE_HOUR, "10"},
             {TAG_RESERVE_MINUTE, "30"},
             {TAG_RESERVE_WEEKIDX, "2"},
             {TAG_RESERVE_MSG, "msg"},
             {TAG_USE_REPEAT, "Y"},
             {TAG_REPEAT_TYPE, "1"},
             {TAG_REPEAT_START_DATE, "20140428"},
             {TAG_REPEAT_END_CNT, "5"},
             {TAG_REPEAT_END_DATE, "20141231"},
             {TAG_FRIEND_CODE, "F"},
             {TAG_FRIEND_NAME, "name"}}),
       {"nReserveNo=9", R"(szRecvPhone="0101")", R"(szReserveYear="2014")",
        R"(szReserveMonth="04")", R"(szReserveDay="28")", R"(szReserveHour="10")",
        R"(szReserveMinute="30")", "nReserveWeekIdx=2", R"(szReserveMsg="msg")", "bUseRepeat=1",
        "nRepeatType=1", R"(szRepeatStartDate="20140428")", "nRepeatEndOpt=3", "nRepeatEndCnt=5",
        R"(szRepeatEndDate="20141231")", R"(szFriendCode="F")", R"(szFriendName="name")"}},
      {OP_CLICKTOCALL_RESERVECALL_LIST,
       Body({{TAG_RESERVE_NO, "1"}, {TAG_RECV_PHONE, "r"}, {TAG_REPEAT_END_OPT, "1"}}),
       {"row[1].nReserveNo=1", R"(row[1].szRecvPhone="r")", "row[1].nRepeatEndOpt=1",
        "row[1].nReserveWeekIdx=-1", R"(row[1].szFriendCode="")"}},
      {OP_CLICKTOCALL_RESERVECALL_DEL, Body({{TAG_RESERVE_NO, "4"}}), {"nReserveNo=4"}},
      {OP_FOLDER_LIST,
       Body({{TAG_FOLDER_CODE, "10"},
             {TAG_FOLDER_NAME, "fn"},
             {TAG_FOLDER_PARENT_CODE, "1"},
             {TAG_ORDER, "2"},
             {TAG_ADDR_ORDER_FLAG, "1"},
             {TAG_SHARE_ADDR_FLAG, "1"},
             {TAG_FOLDER_CODE, "11"}}),
       {R"(row[1].szFolderCode="10")", R"(row[1].szFolderName="fn")",
        R"(row[1].szFolderParentCode="1")", "row[1].nOrder=2", "row[1].nAddrOrderFlag=1",
        "row[1].nShareAddrFlag=1", R"(row[2].szFolderCode="11")", "row[2].nOrder=-1",
        "row[2].nAddrOrderFlag=-1"}},
      {OP_FOLDER_ADD,
       Body({{TAG_FOLDER_NAME, "fn"}}),
       {R"(szFolderCode="0")", R"(szFolderName="fn")", "nOrder=0", "nAddrOrderFlag=-1",
        "nShareAddrFlag=0"}},
      {OP_FOLDER_MOD,
       Body({{TAG_FOLDER_CODE, "123456789012345"}}),
       {R"(szFolderCode="123456789012345")"}},
      {OP_ADDR_LIST,
       Body({{TAG_FRIEND_CODE, "F1"},     {TAG_FRIEND_ID, "id"},       {TAG_FRIEND_NAME, "nm"},
             {TAG_FOLDER_CODE, "2"},      {TAG_COMPANY, "co"},         {TAG_TEAM, "tm"},
             {TAG_TITLE, "ti"},           {TAG_ADDRESS, "ad"},         {TAG_ZIP_CODE, "123"},
             {TAG_MOBILE_PHONE, "m"},     {TAG_HOME_PHONE, "h"},       {TAG_OFFICE_PHONE, "o"},
             {TAG_FAX_PHONE, "f"},        {TAG_PHONE_EXT_NUM, "12"},   {TAG_EMAIL, "e"},
             {TAG_FRIEND_MEMO, "me"},     {TAG_REMEMBER_TITLE1, "bd"}, {TAG_REMEMBER_DAY1, "0101"},
             {TAG_REMEMBER_TITLE2, "wd"}, {TAG_REMEMBER_DAY2, "0202"}, {TAG_URL_IMAGE, "img"},
             {TAG_PHONE_PRIORITY, "1"},   {TAG_SHARE_ADDR_FLAG, "1"}}),
       {R"(row[1].szFriendCode="F1")",     R"(row[1].szFriendId="id")",
        R"(row[1].szFriendName="nm")",     R"(row[1].szFolderCode="2")",
        R"(row[1].szCompany="co")",        R"(row[1].szTeam="tm")",
        R"(row[1].szTitle="ti")",          R"(row[1].szAddress="ad")",
        R"(row[1].szZipCode1="123")",      R"(row[1].szZipCode2="")",
        R"(row[1].szMobilePhone="m")",     R"(row[1].szHomePhone="h")",
        R"(row[1].szOfficePhone="o")",     R"(row[1].szFaxPhone="f")",
        R"(row[1].szPhoneExtNum="12")",    R"(row[1].szEmail="e")",
        R"(row[1].szFriendMemo="me")",     R"(row[1].szRememberTitle1="bd")",
        R"(row[1].szRememberDay1="0101")", R"(row[1].szRememberTitle2="wd")",
        R"(row[1].szRememberDay2="0202")", R"(row[1].szUrlImage="img")",
        "row[1].nPhonePriority=1",         "row[1].nShareAddrFlag=1"}},
      {OP_ADDR_ADD,
       Body({{TAG_FRIEND_CODE, "F2"}, {TAG_SYNC_TIME_ADDR, "sync"}}),
       {R"(szFriendCode="F2")", R"(szFolderCode="0")", "nPhonePriority=-1",
        R"(szSyncTimeAddr="sync")"}},
      {OP_ADDR_MOD,
       Body({{TAG_FRIEND_CODE, "F3"}, {TAG_SYNC_TIME_ADDR, "s"}}),
       {R"(szFriendCode="F3")", R"(szSyncTimeAddr="s")"}},
      {OP_USERID_INFO_SEARCH,
       Body({{TAG_FRIEND_ID, "id"},
             {TAG_FRIEND_NAME, "n"},
             {TAG_COMPANY, "c"},
             {TAG_MOBILE_PHONE, "m"},
             {TAG_HOME_PHONE, "h"},
             {TAG_OFFICE_PHONE, "o"},
             {TAG_ENTRY_ID, "77"}}),
       {R"(row[1].szFriendId="id")", R"(row[1].szFriendName="n")", R"(row[1].szCompany="c")",
        R"(row[1].szMobilePhone="m")", R"(row[1].szHomePhone="h")", R"(row[1].szOfficePhone="o")",
        "row[1].nEntryId=77"}},
      {OP_ONLINEFRIEND_SUGGEST_REQ, Body({{TAG_RESULT, "3"}}), {"nResult=3"}, true},
      {OP_ONLINEFRIEND_ACCEPT_RES,
       Body({{TAG_REQ_ID, "3"},
             {TAG_FRIEND_ID, "id"},
             {TAG_FRIEND_NAME, "nm"},
             {TAG_URL_IMAGE, "img"}}),
       {"nReqId=3", R"(szFriendId="id")", R"(szFriendName="nm")", R"(szUrlImage="img")"}},
      {OP_ONLINEFRIEND_RESULT_RES,
       Body({{TAG_ACCEPT, "Y"}, {TAG_FRIEND_CODE, "F"}}),
       {"bAccept=1", R"(szFriendCode="F")", R"(szFolderCode="0")"}},
      {OP_ADDRPASS_ACCEPT_REQ,
       Body({{TAG_ADDR_PASS_ID, "5"},
             {TAG_USER_ID, "uid"},
             {TAG_USER_NAME, "un"},
             {TAG_URL_IMAGE, "img"},
             {TAG_DATA_NUM, "1"},
             {TAG_FRIEND_NAME, "fn"},
             {TAG_COMPANY, "co"}}),
       {"nAddrPassId=5", R"(szUserId="uid")", R"(szUserName="un")", R"(szUrlImage="img")",
        "nDataNum=1", R"(row[1].szFriendName="fn")", R"(row[1].szCompany="co")"}},
      {OP_ADDRPASS_ACCEPT_RES,
       Body({{TAG_FRIEND_CODE, "F"},
             {TAG_FRIEND_NAME, "n"},
             {TAG_FOLDER_CODE, "D"},
             {TAG_ZIP_CODE, "1234"}}),
       {R"(row[1].szFriendCode="F")", R"(row[1].szFriendName="n")", R"(row[1].szFolderCode="D")",
        R"(row[1].szZipCode1="123")", R"(row[1].szZipCode2="4")"}},
      {OP_CALLGROUP_LIST,
       Body({{TAG_CALLGROUP_CODE, "1"}, {TAG_CALLGROUP_NAME, "g"}, {TAG_ORDER, "2"}}),
       {"row[1].nCallGroupCode=1", R"(row[1].szCallGroupName="g")", "row[1].nOrder=2"}},
      {OP_CALLGROUP_ADD,
       Body({{TAG_CALLGROUP_NAME, "g"}}),
       {"nCallGroupCode=-1", R"(szCallGroupName="g")", "nOrder=-1"}},
      {OP_CALLGROUP_DEL, Body({{TAG_CALLGROUP_CODE, "5"}}), {"nCallGroupCode=5"}},
      {OP_CALLGROUP_PHONE_LIST,
       Body({{TAG_CALLGROUP_CODE, "1"},
             {TAG_FRIEND_CODE, "F"},
             {TAG_PHONE_KIND, "2"},
             {TAG_PHONE, "0101"}}),
       {"row[1].nCallGroupCode=1", R"(row[1].szFriendCode="F")", "row[1].nPhoneKind=2",
        R"(row[1].szPhone="0101")"}},
      {OP_CALLGROUP_PHONE_ADD,
       Body({{TAG_CALLGROUP_CODE, "2"}}),
       {"nCallGroupCode=2", R"(szFriendCode="0")", "nPhoneKind=-1", R"(szPhone="")"}},
      {OP_HOTKEY_LIST,
       Body({{TAG_HOTKEY_NO, "1"}, {TAG_FRIEND_CODE, "F"}, {TAG_PHONE_KIND, "3"}}),
       {"row[1].nHotkeyNo=1", R"(row[1].szFriendCode="F")", "row[1].nPhoneKind=3"}},
      {OP_HOTKEY_ADD,
       Body({{TAG_HOTKEY_NO, "2"}}),
       {"nHotkeyNo=2", R"(szFriendCode="0")", "nPhoneKind=-1"}},
      {OP_HOTKEY_DEL, Body({{TAG_HOTKEY_NO, "3"}}), {"nResult=-1", "nHotkeyNo=3"}, true},
  };
  for (const Case& c : cases) {
    // Adds the operation's name to any failure inside this turn of the loop; without it a failed
    // line such as nResult=0 would not tell which case it came from.
    SCOPED_TRACE(OpName(c.op));
    RecordPtr r = ParseResponse(c.op, c.body);
    // An ASSERT leaves the whole test, so the cases after a null record are not run. Going on
    // would compare an empty description, which hides the real cause.
    ASSERT_NE(r, nullptr);
    std::string text = DescribeRecord(c.op, r.get());
    // The expected lines are joined with a line break after each one, the form DescribeRecord
    // writes, and compared as one string. That way order, number and content are all checked at
    // once.
    if (c.exact) {
      std::string want;
      for (const std::string& line : c.expect) want += line + "\n";
      EXPECT_EQ(text, want);
      continue;
    }
    // Comparing whole lines keeps the match strict: "nPosition=1" is not satisfied by
    // "nPosition=10" or by "row[1].nPosition=1", which a search inside the full text would accept.
    std::vector<std::string> lines = Lines(text);
    for (const std::string& want : c.expect)
      EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\nin:\n"
                                                                          << text;
  }
}

// The operations with a record are exactly those the gateway's answers and
// notices are parsed for; OP_HEARTBEAT is delivered without one; operations
// known by name only and unassigned codes are dropped.
TEST(Record, WhichOperationsHaveParsers) {
  // The complete list of operation codes that yield a record. It is written as numbers, apart from
  // the constants, so a constant whose value changes is noticed here. Giving an operation a
  // record, or taking one away, means changing this list too.
  const std::set<int> parsed = {
      1,   2,   4,   7,   8,   9,   10,  11,  14,  20,  22,  23,  24,  30,  31,  32,  33,
      34,  35,  36,  37,  38,  39,  40,  41,  60,  61,  70,  71,  73,  100, 101, 102, 103,
      104, 106, 107, 108, 110, 111, 113, 119, 120, 121, 122, 123, 124, 201, 202, 203, 204,
      211, 212, 213, 214, 215, 216, 217, 218, 220, 221, 222, 231, 232, 233, 234, 236, 237,
      238, 241, 242, 243, 244, 300, 306, 307, 308, 312, 320, 321, 322, 323, 324, 325, 327,
      328, 329, 331, 408, 409, 410, 411, 412, 420, 421, 441, 442, 443};
  // The sweep goes past the listed codes on both sides, from -1 to 1000 while the largest code
  // listed is 443, so negative and unassigned codes are checked as well.
  for (int op = -1; op <= 1000; ++op) {
    SCOPED_TRACE(op);
    bool has = parsed.count(op) > 0;
    // OP_HEARTBEAT is the one code where the two answers differ: it counts as having a parser, yet
    // ParseResponse gives null for it. Code that gets a null record therefore cannot conclude that
    // the message should be dropped.
    EXPECT_EQ(HasResponseParser(op), has || op == OP_HEARTBEAT);
    // The smallest useful body. Since nResult starts at -1, seeing 0 below proves that the tag was
    // stored and not merely that a record was made.
    RecordPtr r = ParseResponse(op, Tag(TAG_RESULT, "0"));
    ASSERT_EQ(r != nullptr, has);
    if (has) {
      // The first line must be nResult for every operation, which is what RecordResult relies on
      // when it reads the leading int of a record without knowing its type. Calling front() is
      // fine here because a non-null record has at least this one line.
      EXPECT_EQ(Lines(DescribeRecord(op, r.get())).front(), "nResult=0");
      EXPECT_NE(CopyRecord(op, r.get()), nullptr);
    }
  }
  // The sweep covers these codes already, but it follows the list above. Naming them again means
  // that a code added to both the parser and the list still fails here until this line is changed
  // as well.
  for (int op : {5, 6, 12, 109, 114, 115, 116, 117, 118, 210, 302, 303, 304, 305})
    EXPECT_FALSE(HasResponseParser(op));
}

// RecordAs compares the type in op's layout with R and does not look at the record's memory, so
// the operation passed in has to be the one the record was parsed for.
TEST(Record, RecordAsChecksTheOperationsType) {
  RecordPtr out = ParseResponse(OP_CLICKTOCONFCALL_OUT, Body({{TAG_PHONE, "0101"}}));
  ASSERT_NE(RecordAs<ConfCallMemberRecord>(OP_CLICKTOCONFCALL_OUT, out.get()), nullptr);
  EXPECT_STREQ(RecordAs<ConfCallMemberRecord>(OP_CLICKTOCONFCALL_OUT, out.get())->szPhone, "0101");
  // Right operation, wrong type: the cast is refused although the pointer is valid.
  EXPECT_EQ(RecordAs<ConfCallMemberAddRecord>(OP_CLICKTOCONFCALL_OUT, out.get()), nullptr);
  // The record really is a ConfCallMemberRecord, but the operation given has a different record
  // type, so the answer is null. The operation decides, not what the memory holds.
  EXPECT_EQ(RecordAs<ConfCallMemberRecord>(OP_CLICKTOCONFCALL_MEMBER_ADD, out.get()), nullptr);
  // The cast picks the const overload; a bare nullptr converts equally well to void* and const
  // void*, and the call would be ambiguous.
  EXPECT_EQ(
      RecordAs<ConfCallMemberRecord>(OP_CLICKTOCONFCALL_OUT, static_cast<const void*>(nullptr)),
      nullptr);
  // OP_HEARTBEAT has no layout, so RecordAs must stop at the null layout and give null even for a
  // non-null record.
  EXPECT_EQ(RecordAs<ResultRecord>(OP_HEARTBEAT, out.get()), nullptr);

  // The types must be identical. This operation's record is a ResultPosRecord, and asking for the
  // plainer ResultRecord gives null even though both start with nResult.
  RecordPtr member = ParseResponse(OP_PARTNER_MEMBER_SET, Tag(TAG_RESULT, "0"));
  EXPECT_NE(RecordAs<ResultPosRecord>(OP_PARTNER_MEMBER_SET, member.get()), nullptr);
  EXPECT_EQ(RecordAs<ResultRecord>(OP_PARTNER_MEMBER_SET, member.get()), nullptr);
}

TEST(Record, HeartbeatIsDeliveredWithoutRecord) {
  EXPECT_TRUE(HasResponseParser(OP_HEARTBEAT));
  // The body is one well-formed tag, code 001 with the one-byte value "0", so the null comes from
  // the operation and not from a body that could not be read.
  EXPECT_EQ(ParseResponse(OP_HEARTBEAT, "0010010"), nullptr);
  // Here the operation does have a record and only the pointer is null, the other way to get a
  // null copy.
  EXPECT_EQ(CopyRecord(OP_LOGIN, nullptr), nullptr);
  EXPECT_EQ(DescribeRecord(OP_HEARTBEAT, nullptr), "");
  // There is nothing to compare: the check is that freeing a null record returns normally.
  FreeRecord(OP_LOGIN, nullptr);
}

TEST(Record, IntAndFlagReading) {
  // The edges of the decimal reading. Trailing text is ignored ("12abc" is 12), blanks may stand
  // before the sign but not after it ("- 5" is 0), and '/' and ':' are the characters just below
  // '0' and just above '9', so a range check that is off by one would take them for digits.
  // 2147483648 is one more than INT_MAX and must stay at INT_MAX instead of wrapping to a negative
  // number.
  const std::pair<std::string_view, int> ints[] = {
      {"12abc", 12},
      {"  -7", -7},
      {"\t+5", 5},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"007", 7},
      {"0", 0},
      {"9", 9},
      {"/", 0},
      {":", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999", INT_MIN},
  };
  // Each text is read twice, directly and as a tag value, so the parser cannot drift from
  // ReadIntValue. The empty text travels as a tag of length 000, which still counts as a value and
  // stores 0.
  for (const auto& [text, want] : ints) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ReadIntValue(text), want);
    RecordPtr r = ParseResponse(OP_CLICKTOCALL, Tag(TAG_CALL_REPORT, text));
    EXPECT_EQ(RecordAs<ClickToCallRecord>(OP_CLICKTOCALL, r.get())->nCallReport, want);
  }
  // Only the first byte counts and it must be an upper-case 'Y', so "Yes" is 1 and "y" is 0.
  // Unlike the number reading, blanks are not skipped: " Y" is 0.
  const std::pair<std::string_view, int> flags[] = {
      {"Y", 1}, {"Yes", 1}, {"y", 0}, {"N", 0}, {"", 0}, {" Y", 0}, {"1", 0},
  };
  for (const auto& [text, want] : flags) {
    SCOPED_TRACE(text);
    RecordPtr holder;
    auto* r = Parsed<LoginRecord>(OP_LOGIN, holder, Tag(TAG_UNITED_ID, text));
    EXPECT_EQ(r->bUnitedId, want);
  }
}

TEST(Record, TextsAreCutToTheirWidth) {
  // 15 bytes are more than szAppDid holds and 10 are exactly what fits, so the same width is
  // tested just full and overfull. 999 bytes is the longest value a three-digit length can
  // announce.
  const std::string did15(15, '7'), did10(10, '7'), desc(999, 'd');
  RecordPtr holder;
  auto* r = Parsed<LoginRecord>(OP_LOGIN, holder,
                                Body({{TAG_APP_DID, did15}, {TAG_OPERATOR_DID, did10}}));
  // Building a string from the field reads up to its terminator, so these comparisons also prove
  // that a cut or exactly full text is still terminated: 15 sevens become 10, and a missing zero
  // byte would make the string longer.
  EXPECT_EQ(std::string(r->szAppDid), did10);
  EXPECT_EQ(std::string(r->szOperatorDid), did10);
  // The fields after a cut text are untouched.
  EXPECT_STREQ(r->szSessionId, "");

  // Reusing holder frees the login record, so r must not be used from here on.
  auto* p =
      Parsed<PartnerAuthRecord>(OP_PARTNER_AUTH, holder, Tag(TAG_PARTNER_AUTH_DESCRIPTION, desc));
  EXPECT_EQ(std::string(p->szPartnerDescription), desc.substr(0, 512));
}

// Turns every reported cut into one line of text, so that a case lists its cuts as strings and a
// failure prints them readably. The comparison covers the number of cuts and their order as well.
TEST(Record, TextCutsNameTheFieldTheRowAndTheLengths) {
  struct Case {
    const char* name;
    int op;
    std::string body;
    std::vector<std::string> cuts;  // "TAG field row length kept"
  };
  const auto line = [](const TextCut& c) {
    return std::to_string(c.tag) + " " + c.field + " " + std::to_string(c.row) + " " +
           std::to_string(c.length) + " " + std::to_string(c.kept);
  };
  // The tag numbers are taken from the constants, so the expected strings stay right if a code
  // changes.
  const std::string ld = std::to_string(TAG_LD_SAUPJA), phone = std::to_string(TAG_PHONE);
  // In the second case each TAG_POSITION_CODE opens a row. "12345" in row 1 loses one of its 5
  // bytes and gives "szLdSaupja 1 5 4"; "1234" in row 2 just fits and is not reported; the 31-byte
  // phone number gives "szPhone 2 31 30". In the first case the row is 0, because the field
  // belongs to the header. An operation without a record has no widths to exceed, so even 99 bytes
  // report nothing.
  const Case cases[] = {
      {"header text over its width",
       OP_LOGIN,
       Body({{TAG_APP_DID, std::string(15, '7')}, {TAG_OPERATOR_DID, std::string(10, '7')}}),
       {std::to_string(TAG_APP_DID) + " szAppDid 0 15 10"}},
      {"row texts: a 5-byte prefix in a 4-byte field, one that fits, a long number",
       OP_USERPOS_LIST,
       Body({{TAG_RESULT, "0"},
             {TAG_POSITION_CODE, "11"},
             {TAG_LD_SAUPJA, "12345"},
             {TAG_POSITION_CODE, "12"},
             {TAG_LD_SAUPJA, "1234"},
             {TAG_PHONE, std::string(31, '0')}}),
       {ld + " szLdSaupja 1 5 4", phone + " szPhone 2 31 30"}},
      {"nothing cut", OP_LOGIN, Body({{TAG_APP_DID, std::string(10, '7')}}), {}},
      {"an operation without a record", 9999, Body({{TAG_APP_DID, std::string(99, '7')}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const TextCut& cut : FindTextCuts(c.op, c.body)) got.push_back(line(cut));
    EXPECT_EQ(c.cuts, got);
  }
}

TEST(Record, ZipCodeSplit) {
  // The first three bytes go to the first half and up to three more to the second: "1234" gives
  // "123" and "4". A value of seven bytes is not cut as a text would be; both halves end up empty.
  // So a code that does not fit never appears as a shorter one that looks valid.
  const struct {
    const char* value;
    const char* first;
    const char* second;
  } cases[] = {
      {"1", "1", ""},         {"12", "12", ""},         {"123", "123", ""},  {"1234", "123", "4"},
      {"12345", "123", "45"}, {"123456", "123", "456"}, {"1234567", "", ""}, {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    RecordPtr holder;
    // The address tag follows the zip code so that the check on szAddress shows the walk going on
    // normally after each split, also after the seven-byte value that is not kept.
    auto* r = Parsed<UserInfoRecord>(OP_USERINFO_GET, holder,
                                     Body({{TAG_ZIP_CODE, c.value}, {TAG_ADDRESS, "addr"}}));
    EXPECT_STREQ(r->szZipCode1, c.first);
    EXPECT_STREQ(r->szZipCode2, c.second);
    EXPECT_STREQ(r->szAddress, "addr");
  }
}

// In this list TAG_SEND_TIME starts a row, and a row tag goes to the latest row started. Header
// tags go to the header wherever they stand.
TEST(Record, ListRowsFollowRowStartTags) {
  // Header tags before, between and after the rows; a row tag before the first
  // row start; TAG_DATA_NUM disagreeing with the rows; a repeated header tag.
  const std::string body = Body({
      {TAG_RESULT, "9"},
      {TAG_SEND_PHONE, "orphan"},
      {TAG_PLAY_TIME, "99"},
      {TAG_SEND_TIME, "t1"},
      {TAG_SEND_PHONE, "s1"},
      {TAG_DATA_NUM, "5"},
      {TAG_SEND_TIME, "t2"},
      {TAG_PLAY_TIME, "12"},
      {TAG_POSITION_CODE, "3"},
      {TAG_RESULT, "1"},
  });
  RecordPtr holder;
  auto* r = Parsed<VmsListRecord>(OP_VMS_LIST, holder, body);
  ASSERT_NE(r, nullptr);
  // The body gives TAG_RESULT twice, 9 first and 1 last, and the last one wins. TAG_POSITION_CODE
  // arrives while row 2 is open and still lands in the header.
  EXPECT_EQ(r->nResult, 1);
  EXPECT_EQ(r->nPosition, 3);
  EXPECT_EQ(r->nDataNum, 5);
  // Two row starts make two rows although TAG_DATA_NUM says 5. That number is stored as sent and
  // never used as the row count, so code that loops over the rows must use their real number.
  ASSERT_EQ(r->rows.size(), 2u);
  EXPECT_STREQ(r->rows[0].szSendTime, "t1");
  EXPECT_STREQ(r->rows[0].szSendPhone, "s1");
  // The 99 came before any row was open and is dropped, not saved up for the first row, which
  // keeps its start value 0. The "orphan" phone number is lost in the same way.
  EXPECT_EQ(r->rows[0].nPlayTime, 0);
  EXPECT_STREQ(r->rows[1].szSendTime, "t2");
  // Row 2 has no phone tag and must show an empty text instead of the "s1" of the row before it;
  // each row begins from the start values.
  EXPECT_STREQ(r->rows[1].szSendPhone, "");
  EXPECT_EQ(r->rows[1].nPlayTime, 12);
  EXPECT_EQ(RecordRowCount(OP_VMS_LIST, r), 2u);
}

// Each body is two good tags followed by a damaged end. The good part must survive, and the parser
// must report that the body was not whole. In the first case the head promises 10 bytes and only 3
// follow; in the second there are 4 bytes where a head needs 6.
TEST(Record, TagRunningPastTheEndStopsTheWalk) {
  const std::string good = Body({{TAG_RESULT, "1"}, {TAG_SESSION_ID, "S1"}});
  const struct {
    const char* what;
    std::string tail;
  } tails[] = {
      {"value longer than the body", "016010abc"},
      {"head cut short", "0160"},
      {"non-digit length", "016x10abc"},
  };
  for (const auto& t : tails) {
    SCOPED_TRACE(t.what);
    // The truncated tail sits in an exact-size heap buffer, so reading past it
    // trips the sanitizers.
    const std::string joined = good + t.tail;
    // A std::string keeps a terminator, and possibly unused room, behind its text, so reading a
    // few bytes too far could pass unseen there. The vector ends exactly at the last byte of the
    // body.
    std::vector<char> exact(joined.begin(), joined.end());
    // Starts with the opposite of the expected answer, so the check fails if the parser does not
    // write the flag at all.
    bool whole = true;
    RecordPtr holder = ParseResponse(OP_LOGIN, std::string_view(exact.data(), exact.size()), whole);
    EXPECT_FALSE(whole);
    auto* r = RecordAs<LoginRecord>(OP_LOGIN, holder.get());
    ASSERT_NE(r, nullptr);
    // The values read before the damaged tag are kept. szSessionId is the sharpest check, because
    // the first tail carries the same tag again: its partial value "abc" must not replace "S1".
    EXPECT_EQ(r->nResult, 1);
    EXPECT_STREQ(r->szSessionId, "S1");
    EXPECT_STREQ(r->szAppUid, "");
    EXPECT_EQ(r->nEntryId, 0);
  }
}

// Room for the rows is guessed from the first row's size when the second one
// starts; rows much longer or shorter than the first must come out whole all
// the same, each with its own start values.
TEST(Record, RowsOfUnevenSize) {
  const std::string longText(200, 'm');
  // In the first case row 1 takes 14 bytes of the body, 7 for the id and 7 for the message "a",
  // while row 2 takes 220. Judging by row 1 gives far too many rows. In the second case row 1
  // takes 213 bytes and the others 14 or 21, so the guess is too low and the storage must be able
  // to grow while rows are being filled.
  const struct {
    const char* what;
    std::vector<std::string> messages;  // one row per message
  } cases[] = {
      {"short first row, long rows after it", {"a", longText, longText, longText, longText}},
      {"long first row, short rows after it", {longText, "b", "c", "d", "e", "f", "g", "h"}},
      {"one row", {"only"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = Tag(TAG_RESULT, "0");
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      body += Tag(TAG_SEND_SMS_ID, std::to_string(i + 1));
      body += Tag(TAG_MESSAGE, c.messages[i]);
      // Only every second row gets a send result. A row without one must show 0, so a 1 left over
      // from the row before would be noticed.
      if (i % 2) body += Tag(TAG_SMS_SEND_RESULT, "1");
    }
    bool whole = false;
    RecordPtr holder = ParseResponse(OP_CLICKTOSMS_SENDSMS_PAGE_LIST, body, whole);
    EXPECT_TRUE(whole);
    auto* r = RecordAs<SendSmsPageListRecord>(OP_CLICKTOSMS_SENDSMS_PAGE_LIST, holder.get());
    ASSERT_NE(r, nullptr);
    // Must be an ASSERT, as the loop below indexes rows by the number of messages and would read
    // outside the vector if rows were missing.
    ASSERT_EQ(r->rows.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(r->rows[i].nSendSmsId, static_cast<int>(i + 1));
      EXPECT_EQ(r->rows[i].szMessage, c.messages[i]);
      EXPECT_STREQ(r->rows[i].szSendTime, "");
      EXPECT_EQ(r->rows[i].nSmsSendResult, i % 2 ? 1 : 0);
    }
  }
}

// The tags of a body read byte by byte, each head field by its leading
// digits (ReadDecimalField); false when a tag runs past the end.
template <class F>
bool WalkByteByByte(std::string_view body, F&& f) {
  // This plain reading is the reference for the faster ones, so it must not be written in terms of
  // ParseResponse or ForEachTag; an error they shared would then go unnoticed. An empty body is
  // whole and calls f for no tag.
  constexpr std::size_t kHead = kTagHeadLen;
  std::size_t pos = 0;
  while (pos < body.size()) {
    // pos never passes body.size(), so the subtraction cannot wrap. Anything from 1 to 5 bytes
    // left over is a head cut short.
    if (body.size() - pos < kHead) return false;
    const int code = ReadDecimalField(body.data() + pos, 3);
    const auto len = static_cast<std::size_t>(ReadDecimalField(body.data() + pos + 3, 3));
    // The check above guarantees at least kHead bytes, so this difference cannot go below zero.
    // Comparing what is left with len, instead of adding len to pos, also stays correct for a very
    // large len, where the sum could wrap around.
    if (body.size() - pos - kHead < len) return false;
    // f gets a view into body, valid only as long as the body is. It is called before pos moves on
    // and in body order, which matters when a tag occurs twice and the later value must win.
    f(code, body.substr(pos + kHead, len));
    // Every turn moves on by at least the head's length, so the loop ends even when all values are
    // empty.
    pos += kHead + len;
  }
  return true;
}

// Tag heads are read six digits at a time, by the record parser and by the
// tag walker (ForEachTag); a head with anything else in it must be read
// exactly as a byte-by-byte reading of each field's leading digits reads it,
// wherever the odd byte sits. The bytes are chosen around the edges of the
// digit range and of the word arithmetic: '/' and ':' just outside it, a
// borrow from a zero byte, bytes with the high bit set.
TEST(Record, TagHeadsWithOddBytesReadAsTheWalkerReadsThem) {
  const char odd[] = {'/', ':', ' ', '\0', '\x80', '\xB5', '\xFF', 'a'};
  const std::string good = Tag(TAG_RESULT, "1") + Tag(TAG_SESSION_ID, "S1");
  const std::string head = "016010";  // TAG_SESSION_ID, 10 bytes
  const std::string tail = "0123456789" + Tag(TAG_APP_UID, "U") + Tag(TAG_APP_SID, "S");
  // Six positions and eight bytes give 48 bodies. An 'a' at position 2 turns the code 016 into
  // 01a, read as 1, and the walk stays in step. An 'a' at position 5 turns the length 010 into
  // 01a, also read as 1: the value is then only "0", and the next head is taken from the digits as
  // "123456", a tag of 456 bytes that runs past the end. Both outcomes must agree with the
  // reference.
  for (std::size_t at = 0; at < head.size(); ++at) {
    for (char c : odd) {
      std::string h = head;
      h[at] = c;
      const std::string body = good + h + tail;
      // The byte is shown as a number because several of these do not print. Without the cast,
      // '\xFF' would appear as -1 where char is signed.
      SCOPED_TRACE("byte " + std::to_string(at) + " = " +
                   std::to_string(static_cast<unsigned char>(c)));
      // The reference: each tag read byte by byte and stored as the debug
      // overrides store a header field.
      RecordPtr want = ParseResponse(OP_LOGIN, "");
      // want starts as a record parsed from an empty body, so it holds only start values.
      // SetRecordField can rebuild the whole result because a login record has no rows, and its
      // return value is ignored since a code without a field is skipped by the parser as well.
      const bool wantWhole = WalkByteByByte(body, [&](int code, std::string_view value) {
        SetRecordField(OP_LOGIN, want.get(), code, value);
      });
      std::vector<char> exact(body.begin(), body.end());
      // Set to the wrong answer beforehand, so that the parser has to write the flag in the true
      // case and in the false one.
      bool whole = !wantWhole;
      RecordPtr got = ParseResponse(OP_LOGIN, std::string_view(exact.data(), exact.size()), whole);
      EXPECT_EQ(whole, wantWhole);
      EXPECT_EQ(DescribeRecord(OP_LOGIN, got.get()), DescribeRecord(OP_LOGIN, want.get()));
      // The tag walker the packet log and the tools use.
      RecordPtr walked = ParseResponse(OP_LOGIN, "");
      // The walk fills walked while this line runs, so the comparison of the records has to come
      // after it.
      EXPECT_EQ(ForEachTag(body,
                           [&](const auto& t) {
                             SetRecordField(OP_LOGIN, walked.get(), t.code, t.value);
                           }),
                wantWhole);
      EXPECT_EQ(DescribeRecord(OP_LOGIN, walked.get()), DescribeRecord(OP_LOGIN, want.get()));
    }
  }
  // Every digit in every position of both fields, through the word reading.
  for (int code : {0, 1, 9, 10, 99, 100, 908, 999}) {
    // Lengths 0 and 999 are the limits of the field, and the values between them change each
    // digit's place. The body is a single tag, so a length read wrongly either runs past the end
    // or leaves bytes that are taken for another head.
    for (int len : {0, 1, 9, 10, 99, 100, 999}) {
      std::string body = Tag(code, std::string(static_cast<std::size_t>(len), 'v'));
      SCOPED_TRACE(body.substr(0, 6));
      // seen starts at -1, which no head can give here, because 0 is one of the codes tested and
      // would look like a tag that was found.
      int tags = 0, seen = -1;
      std::size_t seenLen = 0;
      ForEachTag(body, [&](const auto& t) {
        ++tags;
        seen = t.code;
        seenLen = t.value.size();
      });
      ASSERT_EQ(tags, 1);
      ASSERT_EQ(seen, code);
      ASSERT_EQ(seenLen, static_cast<std::size_t>(len));
      // TAG_RESULT fills nResult; any other code leaves it at -1.
      bool whole = false;
      RecordPtr r = ParseResponse(OP_LOGOUT, body, whole);
      EXPECT_TRUE(whole);
      // The values consist of the letter 'v' or are empty, and both read as 0 for a number. So 0
      // means that the tag reached nResult, and -1 means that it was skipped.
      EXPECT_EQ(RecordResult(r.get()), code == TAG_RESULT ? 0 : -1);
    }
  }
}

// Short texts are moved in blocks of 16 or 32 bytes when their field and the
// body have room for the block. Values near the end of the body (kept in an
// exact-size buffer, so that reading past it trips the sanitizers), values
// around the block sizes, and narrow fields next to other fields must all
// come out whole, without touching the neighbours.
TEST(Record, TextsNearTheEndOfTheBodyAndInNarrowFields) {
  // The lengths lie just below, on and above 16 and 32, with 0 and 1 at the low end. 33 and 40 are
  // longer than the session id field holds, so the cut and the block move are tested together.
  for (std::size_t n : {0u, 1u, 7u, 15u, 16u, 17u, 31u, 32u, 33u, 40u}) {
    SCOPED_TRACE(n);
    // uid is limited to 32 so that it always fits and must come out unchanged, while sid goes up
    // to 40 and is kept only to its first 32 bytes.
    const std::string sid(n, 's'), uid(n < 32 ? n : 32, 'u');
    // The last value of the body is the session id: nothing follows it.
    const std::string body = Body({{TAG_OPERATOR_DID, "0701234567"},
                                   {TAG_ENTRY_ID, "42"},
                                   {TAG_APP_DID, "1"},
                                   {TAG_APP_UID, uid},
                                   {TAG_SESSION_ID, sid}});
    std::vector<char> exact(body.begin(), body.end());
    RecordPtr holder;
    auto* r = Parsed<LoginRecord>(OP_LOGIN, holder, std::string_view(exact.data(), exact.size()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->szSessionId), sid.substr(0, 32));
    EXPECT_EQ(std::string(r->szAppUid), uid);
    // The entry id was stored before the session id, and its member comes next after szSessionId
    // in the field order. A block written beyond that text would therefore destroy the 42 instead
    // of being repaired by a later tag. The empty texts and the other numbers below guard the
    // remaining neighbours in the same way.
    EXPECT_EQ(r->nEntryId, 42);
    EXPECT_EQ(r->bUnitedId, 0);
    EXPECT_STREQ(r->szEncodedSid, "");
    EXPECT_STREQ(r->szAppSid, "");
    EXPECT_STREQ(r->szAppDid, "1");
    EXPECT_STREQ(r->szOperatorDid, "0701234567");
  }
}

TEST(Record, CopyIsDeep) {
  const std::string body = Body({{TAG_RESULT, "1"}, {TAG_SEND_TIME, "t1"}, {TAG_SEND_TIME, "t2"}});
  RecordPtr original = ParseResponse(OP_VMS_LIST, body);
  RecordPtr copy = CopyRecord(OP_VMS_LIST, original.get());
  auto* c = RecordAs<VmsListRecord>(OP_VMS_LIST, copy.get());
  ASSERT_NE(c, nullptr);
  // Two different addresses alone do not prove a deep copy, because the rows could still be
  // shared; the changes below test that.
  ASSERT_NE(copy.get(), original.get());
  // Taken before the copy is changed and kept as text, so it stays a fixed reference whatever
  // happens to the two records.
  std::string before = DescribeRecord(OP_VMS_LIST, original.get());
  EXPECT_EQ(DescribeRecord(OP_VMS_LIST, copy.get()), before);

  // Three kinds of change: a header number, text inside an existing row, and an added row that may
  // move the copy's row storage. If the two records shared that storage, one of the last two would
  // show up in the original.
  c->nResult = 7;
  std::strcpy(c->rows[0].szSendTime, "changed");
  c->rows.emplace_back();
  EXPECT_EQ(DescribeRecord(OP_VMS_LIST, original.get()), before);
  // The original is read again after this because shared rows would have been freed here. It also
  // frees its own rows at the end of the test, which would then be a second free of the same
  // memory.
  copy.reset();  // freeing the copy leaves the original whole
  EXPECT_EQ(DescribeRecord(OP_VMS_LIST, original.get()), before);
}

TEST(Record, SetRecordFieldPatchesHeaderFieldsOnly) {
  // check points into the record, and SetRecordField changes it in place, so the one pointer shows
  // the effect of all the calls below.
  RecordPtr r = ParseResponse(OP_CLICKTOSMS_CHECK, Body({{TAG_RESULT, "1"}, {TAG_MESSAGE, "old"}}));
  auto* check = RecordAs<SmsCheckRecord>(OP_CLICKTOSMS_CHECK, r.get());
  // The values follow the parser's rules: "5x" stores 5, a text without digits stores 0 and still
  // counts as success, and 300 bytes of message are cut to 255. True means that a field took the
  // tag, not that the value made sense.
  EXPECT_TRUE(SetRecordField(OP_CLICKTOSMS_CHECK, r.get(), TAG_RESULT, "5x"));
  EXPECT_TRUE(SetRecordField(OP_CLICKTOSMS_CHECK, r.get(), TAG_CHECK_RESULT, "not a number"));
  EXPECT_TRUE(SetRecordField(OP_CLICKTOSMS_CHECK, r.get(), TAG_MESSAGE, std::string(300, 'm')));
  EXPECT_EQ(check->nResult, 5);
  EXPECT_EQ(check->nCheckResult, 0);
  EXPECT_EQ(std::string(check->szMessage), std::string(255, 'm'));
  // Three different reasons for false: no header field of this record takes the tag, the operation
  // has no record, and the pointer is null. The second call passes a real record, so it is the
  // operation alone that refuses.
  EXPECT_FALSE(SetRecordField(OP_CLICKTOSMS_CHECK, r.get(), TAG_MAC_ADDR, "x"));
  EXPECT_FALSE(SetRecordField(OP_HEARTBEAT, r.get(), TAG_RESULT, "1"));
  EXPECT_FALSE(SetRecordField(OP_CLICKTOSMS_CHECK, nullptr, TAG_RESULT, "1"));

  RecordPtr list = ParseResponse(OP_VOICEMSG_LIST, Body({{TAG_VOICEMSG_ID, "5"}}));
  EXPECT_TRUE(SetRecordField(OP_VOICEMSG_LIST, list.get(), TAG_RESULT, "5"));
  // TAG_VOICEMSG_ID exists only in the rows, where it is the tag that starts one. The call must
  // neither change row 1 nor add a second row, which is why both the count and the value 5 are
  // checked below.
  EXPECT_FALSE(SetRecordField(OP_VOICEMSG_LIST, list.get(), TAG_VOICEMSG_ID, "6"));
  auto* l = RecordAs<VoiceMsgListRecord>(OP_VOICEMSG_LIST, list.get());
  EXPECT_EQ(l->nResult, 5);
  ASSERT_EQ(l->rows.size(), 1u);
  EXPECT_EQ(l->rows[0].nVoiceMsgId, 5);

  // An empty body still gives a record, filled with start values, so it can serve as a blank one
  // to patch. The zip code is split here just as in parsing: "12345" becomes "123" and "45".
  RecordPtr info = ParseResponse(OP_USERINFO_GET, "");
  EXPECT_TRUE(SetRecordField(OP_USERINFO_GET, info.get(), TAG_ZIP_CODE, "12345"));
  EXPECT_STREQ(RecordAs<UserInfoRecord>(OP_USERINFO_GET, info.get())->szZipCode2, "45");
}

TEST(Record, DescribeShowsTextsAsEscapedUtf8) {
  // "홍길동" in CP949, then a quote, a backslash, a line break and a control byte.
  const std::string name = "\xC8\xAB\xB1\xE6\xB5\xBF";
  // The value holds a real line break and a byte below the printable range. Escaping them keeps
  // each field on one line, which the tests that split descriptions into lines depend on.
  RecordPtr r = ParseResponse(OP_LOGOUT_NOTI, Body({{TAG_REASON, name + "\"\\\n\x01"}}));
  // The three CP949 characters of 2 bytes each become three UTF-8 characters of 3 bytes. After
  // them the quote and the backslash each get a backslash in front, the line break becomes \n and
  // the control byte \x01, all as visible characters.
  EXPECT_EQ(DescribeRecord(OP_LOGOUT_NOTI, r.get()),
            "nResult=-1\nszReason=\"\xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99\\\"\\\\\\n\\x01\"\n");
}

TEST(Record, ResultOnlyParser) {
  // The message tag comes first and the result tag last, so this also shows that TAG_RESULT itself
  // does not overwrite the text: the buffer still describes the message after the walk, while 3 is
  // returned.
  char text[128] = "";
  EXPECT_EQ(ParseResultOnly(Body({{TAG_MESSAGE, "hello"}, {TAG_RESULT, "3"}}), text, sizeof text),
            3);
  EXPECT_STREQ(
      text, "\xC3\xB3\xB8\xAE\xB5\xC7\xC1\xF6 \xBE\xCA\xC0\xBA TAG. nTagCode=85, szTagValue=hello");
  // Without a buffer the other tags are only skipped, and -1 tells that no result was found.
  EXPECT_EQ(ParseResultOnly(Tag(TAG_MESSAGE, "x")), -1);
  char small[8];
  // The size of 8 includes the terminator, so 7 bytes remain. The cut counts bytes and not
  // characters: the buffer ends with the first half of the fourth Korean character. Since the
  // buffer is not initialised, strlen also depends on the terminator being written.
  ParseResultOnly(Tag(TAG_MESSAGE, "x"), small, sizeof small);
  EXPECT_EQ(std::strlen(small), 7u);
}

}  // namespace
}  // namespace vonaril
