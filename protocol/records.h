// The response records of the gateway operations: one plain struct per record
// kind, read by field name.
//
// Every record is defined once, as a field list below; the same list yields the
// struct here and the field table that the one parser, copier, describer and
// field patcher of record.cc walk, so a struct and its table cannot drift.
// Field-list entries:
//   I(name, tag, start)         int: decimal reading of the value (leading
//                               blanks, a sign, then digits; no digits reads 0;
//                               clamped to the int range)
//   F(name, tag)                flag: 1 when the value starts with 'Y', else 0
//   T(name, width, tag, start)  text: char[width] holding at most width - 1
//                               bytes and a terminating zero; longer values are
//                               cut; start is the start text
//   Z(name1, name2, tag)        zip code: two texts of 4 bytes (a value of 1 to
//                               3 bytes goes whole into name1, one of 4 to 6
//                               bytes gives its first 3 to name1 and the rest to
//                               name2, any other length stores nothing)
// Every record starts with nResult (TAG_RESULT, start -1: the gateway sent no
// result). A list record ends with `rows`, a vector of its row type; the first
// field of a row type is its row-start tag: that tag appends a new row with the
// row's start values, the row's other tags fill the newest row, and row tags
// before the first row-start tag are skipped.
//
// Records are plain values: copying one copies its rows. They carry no locks;
// one thread owns a record at a time (see record.h for who frees which).
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "protocol/codes.h"

// ---- Shared field groups -------------------------------------------------

#define ZAV_F_RESULT(I, F, T, Z) I(nResult, TAG_RESULT, -1)
// The four parameters are the names of the macros that expand each entry kind, and a group hands
// them on in the same order, so groups can be nested: this one yields nResult and then nPosition.
// Both start at -1, so a position the gateway sent as 0 differs from one it did not send.
#define ZAV_F_RESULT_POS(I, F, T, Z) ZAV_F_RESULT(I, F, T, Z) I(nPosition, TAG_POSITION_CODE, -1)
// For lists whose header has no position. In UserPosListRecord and CallConfigListRecord the
// position tag is the row-start tag, and a header that listed it too would give one tag two places
// to go.
#define ZAV_F_RESULT_COUNT(I, F, T, Z) ZAV_F_RESULT(I, F, T, Z) I(nDataNum, TAG_DATA_NUM, 0)
// nDataNum is the number the gateway sent, held beside the rows; nothing in the struct ties it to
// rows.size(). If the gateway sends 5 and three row-start tags follow, nDataNum is 5 and rows
// holds 3, so loops over the rows must go by rows.size().
#define ZAV_F_RESULT_POS_COUNT(I, F, T, Z) ZAV_F_RESULT_POS(I, F, T, Z) I(nDataNum, TAG_DATA_NUM, 0)
// The index and the item count start at -1, so a 0 in them came from a tag. The total and nDataNum
// start at 0, so a reply without them reads like one that reports no items; nResult tells the two
// apart.
#define ZAV_F_PAGE_HEADER(I, F, T, Z)         \
  ZAV_F_RESULT_POS(I, F, T, Z)                \
  I(nStartIndex, TAG_START_INDEX, -1)         \
  I(nItemCount, TAG_ITEM_COUNT, -1)           \
  I(nItemTotalCount, TAG_ITEM_TOTAL_COUNT, 0) \
  I(nDataNum, TAG_DATA_NUM, 0)

// Company to memo of an address card, in wire order.
#define ZAV_F_CARD(I, F, T, Z)               \
  T(szCompany, 33, TAG_COMPANY, "")          \
  T(szTeam, 33, TAG_TEAM, "")                \
  T(szTitle, 33, TAG_TITLE, "")              \
  T(szAddress, 121, TAG_ADDRESS, "")         \
  Z(szZipCode1, szZipCode2, TAG_ZIP_CODE)    \
  T(szMobilePhone, 31, TAG_MOBILE_PHONE, "") \
  T(szHomePhone, 31, TAG_HOME_PHONE, "")     \
  T(szOfficePhone, 31, TAG_OFFICE_PHONE, "") \
  T(szFaxPhone, 31, TAG_FAX_PHONE, "")       \
  T(szPhoneExtNum, 7, TAG_PHONE_EXT_NUM, "") \
  T(szEmail, 81, TAG_EMAIL, "")              \
  T(szFriendMemo, 81, TAG_FRIEND_MEMO, "")

// Anniversaries of an address card.
#define ZAV_F_REMEMBER(I, F, T, Z)                 \
  T(szRememberTitle1, 21, TAG_REMEMBER_TITLE1, "") \
  T(szRememberDay1, 9, TAG_REMEMBER_DAY1, "")      \
  T(szRememberTitle2, 21, TAG_REMEMBER_TITLE2, "") \
  T(szRememberDay2, 9, TAG_REMEMBER_DAY2, "")

// Callee to friend name of a reserved call.
#define ZAV_F_RESERVECALL(I, F, T, Z)                \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "")             \
  T(szReserveYear, 5, TAG_RESERVE_YEAR, "")          \
  T(szReserveMonth, 3, TAG_RESERVE_MONTH, "")        \
  T(szReserveDay, 3, TAG_RESERVE_DAY, "")            \
  T(szReserveHour, 3, TAG_RESERVE_HOUR, "")          \
  T(szReserveMinute, 3, TAG_RESERVE_MINUTE, "")      \
  I(nReserveWeekIdx, TAG_RESERVE_WEEKIDX, -1)        \
  T(szReserveMsg, 81, TAG_RESERVE_MSG, "")           \
  F(bUseRepeat, TAG_USE_REPEAT)                      \
  I(nRepeatType, TAG_REPEAT_TYPE, 0)                 \
  T(szRepeatStartDate, 9, TAG_REPEAT_START_DATE, "") \
  I(nRepeatEndOpt, TAG_REPEAT_END_OPT, 3)            \
  I(nRepeatEndCnt, TAG_REPEAT_END_CNT, 0)            \
  T(szRepeatEndDate, 9, TAG_REPEAT_END_DATE, "")     \
  T(szFriendCode, 14, TAG_FRIEND_CODE, "")           \
  T(szFriendName, 33, TAG_FRIEND_NAME, "")

// ---- Session -------------------------------------------------------------

#define ZAV_F_PARTNER_AUTH(I, F, T, Z)               \
  ZAV_F_RESULT(I, F, T, Z)                           \
  T(szPartnerResult, 5, TAG_PARTNER_AUTH_RESULT, "") \
  T(szPartnerDescription, 513, TAG_PARTNER_AUTH_DESCRIPTION, "")

// The ids and keys hold at most 32 bytes and the two dids 10. A cut leaves no mark in the record:
// a session id of 33 bytes would be kept as its first 32, so the width here must grow before the
// gateway sends longer values.
#define ZAV_F_LOGIN(I, F, T, Z)            \
  ZAV_F_RESULT(I, F, T, Z)                 \
  T(szSessionId, 33, TAG_SESSION_ID, "")   \
  I(nEntryId, TAG_ENTRY_ID, 0)             \
  F(bUnitedId, TAG_UNITED_ID)              \
  T(szEncodedSid, 33, TAG_ENCODED_SID, "") \
  T(szAppUid, 33, TAG_APP_UID, "")         \
  T(szAppSid, 33, TAG_APP_SID, "")         \
  T(szAppKey, 33, TAG_APP_KEY, "")         \
  T(szAppDid, 11, TAG_APP_DID, "")         \
  T(szOperatorDid, 11, TAG_OPERATOR_DID, "")

// Carries a new session id but none of the other ids and keys of a login, so code that needs those
// must still have the LoginRecord. The widths match ZAV_F_PARTNER_AUTH and ZAV_F_LOGIN; keep them
// equal, so that a text copied between these records fits whole.
#define ZAV_F_RELOGIN(I, F, T, Z)                    \
  ZAV_F_RESULT(I, F, T, Z)                           \
  T(szPartnerResult, 5, TAG_PARTNER_AUTH_RESULT, "") \
  T(szSessionId, 33, TAG_SESSION_ID, "")

#define ZAV_F_LOGOUT_NOTI(I, F, T, Z) ZAV_F_RESULT(I, F, T, Z) T(szReason, 257, TAG_REASON, "")
#define ZAV_F_PUBLICIP(I, F, T, Z) ZAV_F_RESULT(I, F, T, Z) T(szIpAddr, 33, TAG_IP_ADDR, "")
// nUserStatus starts at -1, so a status of 0 can be told from a reply that carried none.
#define ZAV_F_USERPOS_SEL(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) I(nUserStatus, TAG_USER_STATUS, -1)
// The start value 1 stays only while the tag is absent. A tag whose value has no digits still
// stores 0, so "not sent" and "sent empty" give different results here.
#define ZAV_F_MACADDR_CHECK(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) I(nMacAuthResult, TAG_MAC_AUTH_RESULT, 1)
#define ZAV_F_MACADDR_GET(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) T(szMacAddr, 257, TAG_MAC_ADDR, "")

// The position code comes first and so splits the list: each one opens a new user position and the
// tags after it fill that row. Flags that are not sent read 0, the same as a sent 'N', so a row
// cannot tell a switched-off option from an unreported one.
#define ZAV_F_USERPOS_ROW(I, F, T, Z)              \
  I(nPosition, TAG_POSITION_CODE, -1)              \
  T(szUserPosName, 33, TAG_USER_POS_NAME, "")      \
  T(szPhone, 31, TAG_PHONE, "")                    \
  I(nPriceCode, TAG_PRICE_CODE, -1)                \
  F(bUseCivilUrl, TAG_USE_CIVIL_URL)               \
  T(szCivilities, 61, TAG_CIVILITIES, "")          \
  T(szUrlCivil, 257, TAG_URL_CIVIL, "")            \
  F(bCallLogServerSave, TAG_CALL_LOG_SERVER_SAVE)  \
  I(nSmsCnt, TAG_SMS_CNT, 0)                       \
  F(bSendSmsSave, TAG_SENDSMS_SAVE)                \
  F(bInitPage, TAG_INIT_PAGE)                      \
  F(bInternationalCall, TAG_INTERNATIONAL_CALL)    \
  T(szLdSaupja, 5, TAG_LD_SAUPJA, "")              \
  F(bUseKeyNumber, TAG_USE_KEY_NUMBER)             \
  F(bUseCarrier, TAG_USE_CARRIER)                  \
  F(bPermitCid, TAG_PERMIT_CID)                    \
  T(szKeyphoneExtNum, 5, TAG_KEYPHONE_EXT_NUM, "") \
  F(bEventExpireNoti, TAG_EVENT_EXPIRE_NOTI)

// ---- Call log and call notices -------------------------------------------

#define ZAV_F_CALL_ENTRY(I, F, T, Z)        \
  T(szCallTime, 21, TAG_CALL_TIME, "")      \
  T(szSendPhone, 31, TAG_SEND_PHONE, "")    \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "")    \
  I(nCallDirection, TAG_CALL_DIRECTION, -1) \
  I(nCallResult, TAG_CALL_RESULT, 0)

// Sharing ZAV_F_CALL_ENTRY gives the notice the names, widths and start values of CallLogRow. They
// are still two unrelated types, so putting a notice into a call list takes a copy field by field,
// and the position stays behind in the notice.
#define ZAV_F_CALLLOG_UPDATE_NOTI(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) ZAV_F_CALL_ENTRY(I, F, T, Z)

// Header of a list record: the call itself is stored once here, and the rows hold what is known
// about the friends it matches. No tag of this list is also in ZAV_F_CALL_RECV_NOTI_ROW; keep it
// so, or one tag would belong to both header and row.
#define ZAV_F_CALL_RECV_NOTI(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z)           \
  I(nAlarmType, TAG_ALARM_TYPE, -1)      \
  T(szSendPhone, 31, TAG_SEND_PHONE, "") \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "") \
  F(bIsFreeCid, TAG_IS_FREE_CID)         \
  T(szCallTime, 21, TAG_CALL_TIME, "")   \
  I(nCallAct, TAG_CALL_ACT, -1)          \
  I(nDataNum, TAG_DATA_NUM, 0)

// TAG_FRIEND_ID opens each row, so a greeting or image tag that arrives before the first friend id
// is skipped. A notice without friend ids leaves rows empty while the call fields of the header
// are still filled.
#define ZAV_F_CALL_RECV_NOTI_ROW(I, F, T, Z) \
  T(szFriendId, 21, TAG_FRIEND_ID, "")       \
  F(bUseCivilUrl, TAG_USE_CIVIL_URL)         \
  T(szUrlCivil, 257, TAG_URL_CIVIL, "")      \
  T(szCivilities, 61, TAG_CIVILITIES, "")    \
  T(szUrlImage, 257, TAG_URL_IMAGE, "")

// ---- Call configuration --------------------------------------------------

#define ZAV_F_CALLCONFIG_ROW(I, F, T, Z)   \
  I(nPosition, TAG_POSITION_CODE, -1)      \
  I(nLogoutAct, TAG_LOGOUT_ACT, -1)        \
  I(nBusyAct, TAG_BUSY_ACT, -1)            \
  I(nAbsnAct, TAG_ABSN_ACT, -1)            \
  I(nAwayAct, TAG_AWAY_ACT, -1)            \
  I(nAwayActInfo, TAG_AWAY_ACT_INFO, -1)   \
  F(bUseNoanswerAct, TAG_USE_NOANSWER_ACT) \
  I(nNoanswerAct, TAG_NOANSWER_ACT, -1)    \
  I(nNoanswerTime, TAG_NOANSWER_TIME, -1)  \
  F(bNoanswerSmsNoti, TAG_NOANSWER_SMS_NOTI)

// The phone code opens the row. A forwarding phone may share its number with another row, but each
// code tag still makes a row of its own; nothing here merges duplicates.
#define ZAV_F_FWDPHONE_ROW(I, F, T, Z)     \
  I(nFwdPhoneCode, TAG_FWD_PHONE_CODE, -1) \
  T(szFwdPhone, 31, TAG_FWD_PHONE, "")     \
  F(bUseFwd, TAG_USE_FWD)

// The order of the two entries decides how rows are split. For phone A, memo a, phone B, memo b
// this order gives rows (A, a) and (B, b). With the memo first, phone A would be skipped, B would
// land beside memo a, and memo b would open a row without a phone.
#define ZAV_F_BARRPHONE_ROW(I, F, T, Z) \
  T(szPhone, 31, TAG_PHONE, "") T(szBarrMemo, 41, TAG_BARR_MEMO, "")
// Takes the row's fields into a single record, so an added number has the same widths as a listed
// one. The row-start rule has no part here, as the record has no rows.
#define ZAV_F_BARRPHONE_ADD(I, F, T, Z) ZAV_F_RESULT_POS(I, F, T, Z) ZAV_F_BARRPHONE_ROW(I, F, T, Z)
#define ZAV_F_BARRPHONE_DEL(I, F, T, Z) ZAV_F_RESULT_POS(I, F, T, Z) T(szPhone, 31, TAG_PHONE, "")

// Widths count bytes, not characters. Each text holds 100 bytes, which is 50 characters in a
// two-byte encoding or 33 in a three-byte one, and the cut falls at the byte limit even inside a
// character.
#define ZAV_F_TTS_MENT_GET(I, F, T, Z)                          \
  ZAV_F_RESULT_POS(I, F, T, Z)                                  \
  T(szTtsMentAbsence, 101, TAG_TTS_MENT_ABSENCE, "")            \
  T(szTtsMentVacation, 101, TAG_TTS_MENT_VACATION, "")          \
  T(szTtsMentBusinessTrip, 101, TAG_TTS_MENT_BUSINESS_TRIP, "") \
  T(szTtsMentOutWork, 101, TAG_TTS_MENT_OUT_WORK, "")           \
  T(szTtsMentMeeting, 101, TAG_TTS_MENT_MEETING, "")            \
  T(szTtsMentWorkEnd, 101, TAG_TTS_MENT_WORK_END, "")           \
  T(szTtsMentAway, 101, TAG_TTS_MENT_AWAY, "")                  \
  T(szTtsMentLogout, 101, TAG_TTS_MENT_LOGOUT, "")              \
  T(szTtsMentBusy, 101, TAG_TTS_MENT_BUSY, "")                  \
  T(szTtsMentBarr, 101, TAG_TTS_MENT_BARR, "")

// ---- Calls and multi-party calls -----------------------------------------

#define ZAV_F_CLICKTOCALL(I, F, T, Z) ZAV_F_RESULT(I, F, T, Z) I(nCallReport, TAG_CALL_REPORT, 0)
// The conference id starts at -1, so an id of 0 is not mistaken for a missing one. Look at nResult
// as well before using the id.
#define ZAV_F_CONFCALL(I, F, T, Z) ZAV_F_RESULT(I, F, T, Z) I(nConferenceId, TAG_CONFERENCE_ID, -1)
// nCallReport starts at -1 here but at 0 in ClickToCallRecord, so code that handles both cannot
// use one value for "no report sent". The friend code starts as the text "0", not as an empty
// text, so a test for an empty string does not find a missing code.
#define ZAV_F_CONFCALL_PROCESS_NOTI(I, F, T, Z) \
  ZAV_F_RESULT(I, F, T, Z)                      \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "")        \
  T(szFriendCode, 17, TAG_FRIEND_CODE, "0")     \
  I(nCallReport, TAG_CALL_REPORT, -1)
// The callee is read from TAG_RECV_PHONE into szRecvPhone, while ZAV_F_CONFCALL_MEMBER reads
// TAG_PHONE into szPhone. The two lists are therefore not interchangeable, though both name a
// member by phone and friend code.
#define ZAV_F_CONFCALL_MEMBER_ADD(I, F, T, Z) \
  ZAV_F_RESULT(I, F, T, Z)                    \
  I(nConferenceId, TAG_CONFERENCE_ID, -1)     \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "")      \
  T(szFriendCode, 17, TAG_FRIEND_CODE, "0")
// Serves both the floor and the out operation. The record has no conference id and no mark of
// which operation it answers, so the caller must keep both from elsewhere.
#define ZAV_F_CONFCALL_MEMBER(I, F, T, Z) \
  ZAV_F_RESULT(I, F, T, Z) T(szPhone, 31, TAG_PHONE, "") T(szFriendCode, 17, TAG_FRIEND_CODE, "0")

// ---- SMS -----------------------------------------------------------------

#define ZAV_F_SMS_CHECK(I, F, T, Z)                       \
  ZAV_F_RESULT_POS(I, F, T, Z)                            \
  I(nCheckResult, TAG_CHECK_RESULT, 0)                    \
  I(nSentCntMonth, TAG_SENT_CNT_MONTH, 0)                 \
  I(nSmsLimitCntPerMonth, TAG_SMS_LIMIT_CNT_PER_MONTH, 0) \
  T(szServerTime, 21, TAG_SERVER_TIME, "")                \
  I(nSmsLimitCntPerDay, TAG_SMS_LIMIT_CNT_PER_DAY, 0)     \
  T(szMessage, 256, TAG_MESSAGE, "")                      \
  T(szUrlLink, 257, TAG_URL_LINK, "")                     \
  I(nSmsLimitCntPer1Time, TAG_SMS_LIMIT_CNT_PER_1TIME, 0) \
  T(szSmsType, 4, TAG_SMS_TYPE, "")

// nCheckResult starts at 0, so it alone does not show that an answer came; nResult is still -1
// when the gateway sent no result.
#define ZAV_F_CHECK_RESULT(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) I(nCheckResult, TAG_CHECK_RESULT, 0)

// The message and the send time are stored once for the whole bulk send, and each recipient
// becomes a row. The message field takes 255 bytes, one less than the 256 of the url fields that
// are 257 wide.
#define ZAV_F_SMS_BULK_SEND(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z)          \
  I(nReqId, TAG_REQ_ID, 0)              \
  T(szMessage, 256, TAG_MESSAGE, "")    \
  T(szSendTime, 21, TAG_SEND_TIME, "")  \
  I(nDataNum, TAG_DATA_NUM, 0)
// The SMS id opens the row and the recipient's phone fills it, so the id must come before its
// phone: for id 7, phone A, id 8, phone B the rows are (7, A) and (8, B).
#define ZAV_F_SMS_BULK_SEND_ROW(I, F, T, Z) \
  I(nSendSmsId, TAG_SEND_SMS_ID, -1) T(szRecvPhone, 31, TAG_RECV_PHONE, "")

// The id starts at -1 as in ZAV_F_RESERVESMS_ROW, so the same test for a missing id works on both
// the reply and the listed rows.
#define ZAV_F_SMS_RESERVE(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) I(nReserveSmsId, TAG_RESERVE_SMS_ID, -1)
// The five counts have a tag each rather than forming rows, so a sixth count would need its own
// entry here. Each starts at 0, which reads the same as a count of 0 that was sent.
#define ZAV_F_SMS_FREE_COUNT_CHECK(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z)                 \
  I(nSmsFreeCount1, TAG_SMS_FREE_COUNT1, 0)    \
  I(nSmsFreeCount2, TAG_SMS_FREE_COUNT2, 0)    \
  I(nSmsFreeCount3, TAG_SMS_FREE_COUNT3, 0)    \
  I(nSmsFreeCount4, TAG_SMS_FREE_COUNT4, 0)    \
  I(nSmsFreeCount5, TAG_SMS_FREE_COUNT5, 0)
#define ZAV_F_SMS_FREE_COUNT_NOTI(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) I(nSmsCnt, TAG_SMS_CNT, 0)
// The flag starts at -1 but the SMS id and the send result start at 0, so only the flag shows by
// its own value that its tag was missing.
#define ZAV_F_SMS_SEND_NOTI(I, F, T, Z)  \
  ZAV_F_RESULT_POS(I, F, T, Z)           \
  I(nSmsNotiFlag, TAG_SMS_NOTI_FLAG, -1) \
  I(nSmsId, TAG_SMS_ID, 0)               \
  I(nSmsSendResult, TAG_SMS_SEND_RESULT, 0)
// Sender, reply and recipient phones are three separate fields, each with its own tag. A reply
// phone that was not sent stays empty; it is not filled from szSendPhone here.
#define ZAV_F_SMS_RECV_NOTI(I, F, T, Z)    \
  ZAV_F_RESULT_POS(I, F, T, Z)             \
  I(nRecvSmsId, TAG_RECV_SMS_ID, -1)       \
  T(szSendTime, 21, TAG_SEND_TIME, "")     \
  T(szSendPhone, 31, TAG_SEND_PHONE, "")   \
  T(szReplyPhone, 31, TAG_REPLY_PHONE, "") \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "")   \
  T(szMessage, 256, TAG_MESSAGE, "")

// Differs from ZAV_F_SENDSMS_ROW only by having no friend code. The two rows are distinct types,
// so a change to one does not reach the other list.
#define ZAV_F_SENDSMS_PAGE_ROW(I, F, T, Z) \
  I(nSendSmsId, TAG_SEND_SMS_ID, -1)       \
  T(szSendTime, 21, TAG_SEND_TIME, "")     \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "")   \
  T(szMessage, 256, TAG_MESSAGE, "")       \
  I(nSmsSendResult, TAG_SMS_SEND_RESULT, 0)
// One row type for both RecvSmsListRecord and RecvSmsPageListRecord, so a change here alters both
// lists. Unlike the receive notice it stores only the reply phone, and its time comes from
// TAG_RECV_TIME, not TAG_SEND_TIME.
#define ZAV_F_RECVSMS_ROW(I, F, T, Z)      \
  I(nRecvSmsId, TAG_RECV_SMS_ID, -1)       \
  T(szRecvTime, 21, TAG_RECV_TIME, "")     \
  T(szReplyPhone, 31, TAG_REPLY_PHONE, "") \
  T(szMessage, 256, TAG_MESSAGE, "")
// The paged form of ZAV_F_RESERVESMS_ROW, without the friend code. The reserve id must stay first,
// because it is what separates one reserved message from the next.
#define ZAV_F_RESERVESMS_PAGE_ROW(I, F, T, Z) \
  I(nReserveSmsId, TAG_RESERVE_SMS_ID, -1)    \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "")      \
  T(szReserveTime, 21, TAG_RESERVE_TIME, "")  \
  T(szMessage, 256, TAG_MESSAGE, "")

// The id starts at -1 as in the rows of the send lists. When the tag is missing, the -1 must not
// be used to look up a listed row, since a row with an unreadable or missing id value does not
// hold a usable key either.
#define ZAV_F_SENDSMS_DEL(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) I(nSendSmsId, TAG_SEND_SMS_ID, -1)
#define ZAV_F_RECVSMS_DEL(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) I(nRecvSmsId, TAG_RECV_SMS_ID, -1)
// Besides the id it holds the recipient's phone, which the deletes of sent and received messages
// do not.
#define ZAV_F_RESERVESMS_DEL(I, F, T, Z)   \
  ZAV_F_RESULT_POS(I, F, T, Z)             \
  I(nReserveSmsId, TAG_RESERVE_SMS_ID, -1) \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "")

// ---- Voice box -----------------------------------------------------------

#define ZAV_F_VMS_ROW(I, F, T, Z)        \
  T(szSendTime, 21, TAG_SEND_TIME, "")   \
  T(szSendPhone, 31, TAG_SEND_PHONE, "") \
  I(nPlayTime, TAG_PLAY_TIME, 0)         \
  T(szUrlVoice, 257, TAG_URL_VOICE, "")  \
  F(bDataCheck, TAG_DATA_CHECK)
// A voice box entry has no numeric id: the send time is the first field of VmsRow and the only key
// in this record. Both fields are 21 wide, so equal times are cut alike and can be compared as
// texts; changing one width alone would break that.
#define ZAV_F_VMS_DEL(I, F, T, Z) ZAV_F_RESULT_POS(I, F, T, Z) T(szSendTime, 21, TAG_SEND_TIME, "")

// ---- Voice messages ------------------------------------------------------

#define ZAV_F_VOICEMSG_CHECK(I, F, T, Z)  \
  ZAV_F_RESULT_POS(I, F, T, Z)            \
  I(nCheckResult, TAG_CHECK_RESULT, 0)    \
  I(nSentCntMonth, TAG_SENT_CNT_MONTH, 0) \
  I(nVoiceMsgLimitCntPerMonth, TAG_VOICEMSG_LIMIT_CNT_PER_MONTH, 0)
// The message id starts at 0, not at -1 as most SMS ids do. szReserveTime stands on its own tag
// and may be empty whatever bIsReserve says, so read the flag and the time as two separate values.
#define ZAV_F_VOICEMSG_ROW(I, F, T, Z)                  \
  I(nVoiceMsgId, TAG_VOICEMSG_ID, 0)                    \
  I(nVoiceMsgServiceType, TAG_VOICEMSG_SERVICE_TYPE, 0) \
  T(szVoiceMsgTitle, 51, TAG_VOICEMSG_TITLE, "")        \
  T(szSendTime, 21, TAG_SEND_TIME, "")                  \
  F(bDataCheck, TAG_DATA_CHECK)                         \
  F(bIsReserve, TAG_IS_RESERVE)                         \
  T(szReserveTime, 21, TAG_RESERVE_TIME, "")            \
  F(bSendTry, TAG_SEND_TRY)                             \
  T(szUpdateTime, 21, TAG_UPDATE_TIME, "")
// The start id 0 matches the voice message rows, so a missing id is tested as 0 here and not as
// -1.
#define ZAV_F_VOICEMSG_DEL(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) I(nVoiceMsgId, TAG_VOICEMSG_ID, 0)
// Id and title have the types and widths of ZAV_F_VOICEMSG_ROW, so a notice can be matched to a
// listed message by nVoiceMsgId and its title compared whole.
#define ZAV_F_VOICEMSG_COMPLETE_NOTI(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z)                   \
  I(nVoiceMsgId, TAG_VOICEMSG_ID, 0)             \
  T(szVoiceMsgTitle, 51, TAG_VOICEMSG_TITLE, "")
// The url may be 512 bytes, twice the 256 that the voice urls of the list rows hold. Copying it
// into one of those fields would need a length check.
#define ZAV_F_TTS_PRE_LISTENING(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) T(szUrlVoxFile, 513, TAG_URL_VOXFILE, "")

// ---- User information, older lists, reserved calls -----------------------

#define ZAV_F_USERINFO(I, F, T, Z)                        \
  ZAV_F_RESULT(I, F, T, Z)                                \
  T(szUserName, 33, TAG_USER_NAME, "")                    \
  T(szCompany, 33, TAG_COMPANY, "")                       \
  T(szTeam, 33, TAG_TEAM, "")                             \
  T(szTitle, 33, TAG_TITLE, "")                           \
  T(szMobilePhone, 31, TAG_MOBILE_PHONE, "")              \
  T(szOfficePhone, 31, TAG_OFFICE_PHONE, "")              \
  T(szHomePhone, 31, TAG_HOME_PHONE, "")                  \
  T(szFaxPhone, 31, TAG_FAX_PHONE, "")                    \
  T(szEmail, 81, TAG_EMAIL, "")                           \
  T(szFriendMemo, 81, TAG_FRIEND_MEMO, "")                \
  Z(szZipCode1, szZipCode2, TAG_ZIP_CODE)                 \
  T(szAddress, 121, TAG_ADDRESS, "")                      \
  T(szSyncTimeAddr, 21, TAG_SYNC_TIME_ADDR, "")           \
  T(szSyncTimeCallGroup, 21, TAG_SYNC_TIME_CALLGROUP, "") \
  T(szSyncTimeHotkey, 21, TAG_SYNC_TIME_HOTKEY, "")       \
  T(szUrlFaq, 513, TAG_URL_FAQ, "")                       \
  T(szUrlManual, 513, TAG_URL_MANUAL, "")                 \
  T(szUrlImageResize, 513, TAG_URL_IMAGE_RESIZE, "")      \
  I(nAddrLimitCnt, TAG_ADDR_LIMIT_CNT, 0)                 \
  T(szUrlWelcome, 513, TAG_URL_WELCOME, "")               \
  F(bUrlWelcomeOn, TAG_URL_WELCOME_ON)                    \
  I(nRecommendCount, TAG_RECOMMEND_COUNT, 0)

// Five fixed texts of at most 160 bytes each, with a tag for each place. A place that is not sent
// stays empty and the later ones do not move up.
#define ZAV_F_THANK_SMS_GET(I, F, T, Z)          \
  ZAV_F_RESULT_POS(I, F, T, Z)                   \
  T(szThankSmsTxt1, 161, TAG_THANK_SMS_TXT1, "") \
  T(szThankSmsTxt2, 161, TAG_THANK_SMS_TXT2, "") \
  T(szThankSmsTxt3, 161, TAG_THANK_SMS_TXT3, "") \
  T(szThankSmsTxt4, 161, TAG_THANK_SMS_TXT4, "") \
  T(szThankSmsTxt5, 161, TAG_THANK_SMS_TXT5, "")

// Here the friend code follows the phone and starts as "0", so a row without that tag carries "0"
// and not an empty text. The send id opens the row.
#define ZAV_F_SENDSMS_ROW(I, F, T, Z)       \
  I(nSendSmsId, TAG_SEND_SMS_ID, -1)        \
  T(szSendTime, 21, TAG_SEND_TIME, "")      \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "")    \
  T(szFriendCode, 14, TAG_FRIEND_CODE, "0") \
  T(szMessage, 256, TAG_MESSAGE, "")        \
  I(nSmsSendResult, TAG_SMS_SEND_RESULT, 0)
// The friend code is 14 wide here and in the other SMS and address rows, so at most 13 bytes are
// kept and codes from these rows compare whole with each other.
#define ZAV_F_RESERVESMS_ROW(I, F, T, Z)     \
  I(nReserveSmsId, TAG_RESERVE_SMS_ID, -1)   \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "")     \
  T(szFriendCode, 14, TAG_FRIEND_CODE, "0")  \
  T(szReserveTime, 21, TAG_RESERVE_TIME, "") \
  T(szMessage, 256, TAG_MESSAGE, "")
// nSmsSendResult starts at -1 here but at 0 in the send lists and the send notice. Only in this
// row does the value itself show that no result has come for the id.
#define ZAV_F_SENDRESULT_ROW(I, F, T, Z) \
  I(nSendSmsId, TAG_SEND_SMS_ID, -1) I(nSmsSendResult, TAG_SMS_SEND_RESULT, -1)
// The call time opens the row and is also what ZAV_F_CALLRECORD_DEL names a recording by, so the
// two fields must keep the same width of 21.
#define ZAV_F_CALLRECORD_ROW(I, F, T, Z) \
  T(szCallTime, 21, TAG_CALL_TIME, "")   \
  T(szRecvPhone, 31, TAG_RECV_PHONE, "") \
  I(nPlayTime, TAG_PLAY_TIME, 0)         \
  T(szUrlVoice, 257, TAG_URL_VOICE, "")  \
  F(bDataCheck, TAG_DATA_CHECK)
// A row of one field: every call time tag is a row-start tag, so three of them in a reply give
// three rows. CallLogDelRecord uses it to list the deleted calls.
#define ZAV_F_CALL_TIME_ROW(I, F, T, Z) T(szCallTime, 21, TAG_CALL_TIME, "")
// The same single field placed in a plain record: it holds one call time, while CallLogDelRecord
// holds one per row.
#define ZAV_F_CALLRECORD_DEL(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) ZAV_F_CALL_TIME_ROW(I, F, T, Z)

// The parts of the date are texts, so a month sent as "09" keeps its leading zero. Two start
// values stand out: nReserveWeekIdx is -1 and nRepeatEndOpt is 3, so a reply without the repeat
// tags reads bUseRepeat 0 and end option 3.
#define ZAV_F_RESERVECALL_ADD(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) I(nReserveNo, TAG_RESERVE_NO, 0) ZAV_F_RESERVECALL(I, F, T, Z)
// The number is set before the shared group so that it opens the row. Were the group first,
// TAG_RECV_PHONE would split the list, and each number would be written into the row of the phone
// before it.
#define ZAV_F_RESERVECALL_ROW(I, F, T, Z) \
  I(nReserveNo, TAG_RESERVE_NO, 0) ZAV_F_RESERVECALL(I, F, T, Z)
// The number starts at 0, as in the add reply and the list rows, so 0 is the value to test for a
// missing number in all three.
#define ZAV_F_RESERVECALL_DEL(I, F, T, Z) \
  ZAV_F_RESULT_POS(I, F, T, Z) I(nReserveNo, TAG_RESERVE_NO, 0)

// ---- Folders and address book --------------------------------------------

#define ZAV_F_FOLDER_ROW(I, F, T, Z)                    \
  T(szFolderCode, 14, TAG_FOLDER_CODE, "0")             \
  T(szFolderName, 33, TAG_FOLDER_NAME, "")              \
  T(szFolderParentCode, 14, TAG_FOLDER_PARENT_CODE, "") \
  I(nOrder, TAG_ORDER, -1)                              \
  I(nAddrOrderFlag, TAG_ADDR_ORDER_FLAG, -1)            \
  I(nShareAddrFlag, TAG_SHARE_ADDR_FLAG, 0)
// Written out instead of reusing ZAV_F_FOLDER_ROW because nOrder starts at 0 here and at -1 in the
// row. Keep the names and widths of the two lists in step by hand when a field changes.
#define ZAV_F_FOLDER_ADD(I, F, T, Z)                    \
  ZAV_F_RESULT(I, F, T, Z)                              \
  T(szFolderCode, 14, TAG_FOLDER_CODE, "0")             \
  T(szFolderName, 33, TAG_FOLDER_NAME, "")              \
  T(szFolderParentCode, 14, TAG_FOLDER_PARENT_CODE, "") \
  I(nOrder, TAG_ORDER, 0)                               \
  I(nAddrOrderFlag, TAG_ADDR_ORDER_FLAG, -1)            \
  I(nShareAddrFlag, TAG_SHARE_ADDR_FLAG, 0)
// The code field is 16 wide here and 14 in the folder row, so it keeps up to 15 bytes against 13.
// Copy from this record into a row only with the row's own width as the limit.
#define ZAV_F_FOLDER_CODE(I, F, T, Z) \
  ZAV_F_RESULT(I, F, T, Z) T(szFolderCode, 16, TAG_FOLDER_CODE, "0")

// The friend code opens the row, ahead of the shared groups, so the position of the card fields
// inside the row does not affect splitting. With a four-byte int the struct takes 928 bytes: 22
// texts with 920 bytes and two ints, which is why its start values are set sparingly.
#define ZAV_F_ADDR_ROW(I, F, T, Z)          \
  T(szFriendCode, 14, TAG_FRIEND_CODE, "0") \
  T(szFriendId, 21, TAG_FRIEND_ID, "")      \
  T(szFriendName, 33, TAG_FRIEND_NAME, "")  \
  T(szFolderCode, 14, TAG_FOLDER_CODE, "0") \
  ZAV_F_CARD(I, F, T, Z)                    \
  ZAV_F_REMEMBER(I, F, T, Z)                \
  T(szUrlImage, 257, TAG_URL_IMAGE, "")     \
  I(nPhonePriority, TAG_PHONE_PRIORITY, -1) \
  I(nShareAddrFlag, TAG_SHARE_ADDR_FLAG, 0)
// Holds the fields of an address row except the friend's id and the image url, plus the sync time
// of the address book. A row built from this record must leave those two fields at their start
// values.
#define ZAV_F_ADDR_ADD(I, F, T, Z)          \
  ZAV_F_RESULT(I, F, T, Z)                  \
  T(szFriendCode, 14, TAG_FRIEND_CODE, "0") \
  T(szFriendName, 33, TAG_FRIEND_NAME, "")  \
  T(szFolderCode, 14, TAG_FOLDER_CODE, "0") \
  ZAV_F_CARD(I, F, T, Z)                    \
  ZAV_F_REMEMBER(I, F, T, Z)                \
  I(nPhonePriority, TAG_PHONE_PRIORITY, -1) \
  I(nShareAddrFlag, TAG_SHARE_ADDR_FLAG, 0) \
  T(szSyncTimeAddr, 21, TAG_SYNC_TIME_ADDR, "")
// The reply to a change or delete names only the friend code and the sync time. The sync time is
// 21 wide, as in UserInfoRecord and AddrAddRecord, so it can be carried between them uncut.
#define ZAV_F_ADDR_CODE(I, F, T, Z)         \
  ZAV_F_RESULT(I, F, T, Z)                  \
  T(szFriendCode, 14, TAG_FRIEND_CODE, "0") \
  T(szSyncTimeAddr, 21, TAG_SYNC_TIME_ADDR, "")

// The friend id opens the row, as a found user has no friend code here. nEntryId starts at 0, the
// same as in LoginRecord.
#define ZAV_F_USERID_SEARCH_ROW(I, F, T, Z)  \
  T(szFriendId, 21, TAG_FRIEND_ID, "")       \
  T(szFriendName, 33, TAG_FRIEND_NAME, "")   \
  T(szCompany, 33, TAG_COMPANY, "")          \
  T(szMobilePhone, 31, TAG_MOBILE_PHONE, "") \
  T(szHomePhone, 31, TAG_HOME_PHONE, "")     \
  T(szOfficePhone, 31, TAG_OFFICE_PHONE, "") \
  I(nEntryId, TAG_ENTRY_ID, 0)

// nReqId starts at -1, while ZAV_F_SMS_BULK_SEND starts the same tag at 0. The record holds no
// friend code or folder code; those come only with ZAV_F_FRIEND_RESULT_RES.
#define ZAV_F_FRIEND_ACCEPT_RES(I, F, T, Z) \
  ZAV_F_RESULT(I, F, T, Z)                  \
  I(nReqId, TAG_REQ_ID, -1)                 \
  T(szFriendId, 21, TAG_FRIEND_ID, "")      \
  T(szFriendName, 33, TAG_FRIEND_NAME, "")  \
  ZAV_F_CARD(I, F, T, Z)                    \
  T(szUrlImage, 257, TAG_URL_IMAGE, "")
// bAccept is 0 both for a refusal and for a missing tag, so read it only after nResult shows that
// a result came. The friend code starts as "0" and not as an empty text.
#define ZAV_F_FRIEND_RESULT_RES(I, F, T, Z) \
  ZAV_F_RESULT(I, F, T, Z)                  \
  F(bAccept, TAG_ACCEPT)                    \
  T(szFriendCode, 14, TAG_FRIEND_CODE, "0") \
  T(szFriendId, 21, TAG_FRIEND_ID, "")      \
  T(szFriendName, 33, TAG_FRIEND_NAME, "")  \
  T(szFolderCode, 14, TAG_FOLDER_CODE, "0") \
  ZAV_F_CARD(I, F, T, Z)                    \
  T(szUrlImage, 257, TAG_URL_IMAGE, "")

// Header of the request: it names the user once, and the entries offered follow as rows. The
// user's name has its own tag, TAG_USER_NAME, which keeps it apart from the TAG_FRIEND_NAME that
// opens each row.
#define ZAV_F_ADDRPASS_ACCEPT_REQ(I, F, T, Z) \
  ZAV_F_RESULT(I, F, T, Z)                    \
  I(nAddrPassId, TAG_ADDR_PASS_ID, 0)         \
  T(szUserId, 21, TAG_USER_ID, "")            \
  T(szUserName, 33, TAG_USER_NAME, "")        \
  T(szUrlImage, 257, TAG_URL_IMAGE, "")       \
  I(nDataNum, TAG_DATA_NUM, 0)
// Only a name and a company are held per entry. Because the name opens the row, two entries with
// the same name still make two rows.
#define ZAV_F_ADDRPASS_ROW(I, F, T, Z) \
  T(szFriendName, 33, TAG_FRIEND_NAME, "") T(szCompany, 33, TAG_COMPANY, "")
// The rows of the answer carry the full card and open with the friend code, not with the name as
// in ZAV_F_ADDRPASS_ROW. The name therefore has to come after its code to land in the right row.
#define ZAV_F_ADDRPASS_RES_ROW(I, F, T, Z)  \
  T(szFriendCode, 14, TAG_FRIEND_CODE, "0") \
  T(szFriendName, 33, TAG_FRIEND_NAME, "")  \
  T(szFolderCode, 14, TAG_FOLDER_CODE, "0") \
  ZAV_F_CARD(I, F, T, Z)

// ---- Call groups and hot keys --------------------------------------------

#define ZAV_F_CALLGROUP_ROW(I, F, T, Z)          \
  I(nCallGroupCode, TAG_CALLGROUP_CODE, -1)      \
  T(szCallGroupName, 33, TAG_CALLGROUP_NAME, "") \
  I(nOrder, TAG_ORDER, -1)
// Reuses the row list, so a missing order reads -1 here, unlike in FolderAddRecord, where it reads
// 0.
#define ZAV_F_CALLGROUP_ADD(I, F, T, Z) ZAV_F_RESULT(I, F, T, Z) ZAV_F_CALLGROUP_ROW(I, F, T, Z)
// The group code starts at -1 as in the group rows, so a code of 0 stays a usable value.
#define ZAV_F_CALLGROUP_DEL(I, F, T, Z) \
  ZAV_F_RESULT(I, F, T, Z) I(nCallGroupCode, TAG_CALLGROUP_CODE, -1)
// The group code opens the row, so it has to be sent again for each phone of a group. For code 3,
// phone A, phone B without a second code there is one row, and the later phone tag fills that same
// row.
#define ZAV_F_CALLGROUP_PHONE_ROW(I, F, T, Z) \
  I(nCallGroupCode, TAG_CALLGROUP_CODE, -1)   \
  T(szFriendCode, 16, TAG_FRIEND_CODE, "0")   \
  I(nPhoneKind, TAG_PHONE_KIND, -1)           \
  T(szPhone, 31, TAG_PHONE, "")
// One phone of one group, with the row's fields, for both the add and the delete operation; the
// caller has to know which of the two it answers.
#define ZAV_F_CALLGROUP_PHONE(I, F, T, Z) \
  ZAV_F_RESULT(I, F, T, Z) ZAV_F_CALLGROUP_PHONE_ROW(I, F, T, Z)
// The friend code is 16 wide here and in the group phone rows, but 14 in the address rows. A code
// of up to 13 bytes is held whole by all of them and can be compared directly.
#define ZAV_F_HOTKEY_ROW(I, F, T, Z)        \
  I(nHotkeyNo, TAG_HOTKEY_NO, -1)           \
  T(szFriendCode, 16, TAG_FRIEND_CODE, "0") \
  I(nPhoneKind, TAG_PHONE_KIND, -1)
// Serves add and change alike. It has the fields of HotkeyRow, but is a separate type, so updating
// a listed row means copying the key number, friend code and phone kind one by one.
#define ZAV_F_HOTKEY(I, F, T, Z) ZAV_F_RESULT(I, F, T, Z) ZAV_F_HOTKEY_ROW(I, F, T, Z)
// The key number starts at -1, so a deleted key 0 is not confused with a reply that named none.
#define ZAV_F_HOTKEY_DEL(I, F, T, Z) ZAV_F_RESULT(I, F, T, Z) I(nHotkeyNo, TAG_HOTKEY_NO, -1)

// ---- The record types ----------------------------------------------------

// Row types: X(RowType, FIELDS).
#define ZAV_RECORD_ROWS(X)                        \
  X(UserPosRow, ZAV_F_USERPOS_ROW)                \
  X(CallLogRow, ZAV_F_CALL_ENTRY)                 \
  X(CallRecvNotiRow, ZAV_F_CALL_RECV_NOTI_ROW)    \
  X(CallConfigRow, ZAV_F_CALLCONFIG_ROW)          \
  X(FwdPhoneRow, ZAV_F_FWDPHONE_ROW)              \
  X(BarrPhoneRow, ZAV_F_BARRPHONE_ROW)            \
  X(SmsBulkSendRow, ZAV_F_SMS_BULK_SEND_ROW)      \
  X(SendSmsPageRow, ZAV_F_SENDSMS_PAGE_ROW)       \
  X(RecvSmsRow, ZAV_F_RECVSMS_ROW)                \
  X(ReserveSmsPageRow, ZAV_F_RESERVESMS_PAGE_ROW) \
  X(VmsRow, ZAV_F_VMS_ROW)                        \
  X(VoiceMsgRow, ZAV_F_VOICEMSG_ROW)              \
  X(SendSmsRow, ZAV_F_SENDSMS_ROW)                \
  X(ReserveSmsRow, ZAV_F_RESERVESMS_ROW)          \
  X(SendResultRow, ZAV_F_SENDRESULT_ROW)          \
  X(CallRecordRow, ZAV_F_CALLRECORD_ROW)          \
  X(CallTimeRow, ZAV_F_CALL_TIME_ROW)             \
  X(ReserveCallRow, ZAV_F_RESERVECALL_ROW)        \
  X(FolderRow, ZAV_F_FOLDER_ROW)                  \
  X(AddrRow, ZAV_F_ADDR_ROW)                      \
  X(UserIdSearchRow, ZAV_F_USERID_SEARCH_ROW)     \
  X(AddrPassRow, ZAV_F_ADDRPASS_ROW)              \
  X(AddrPassResRow, ZAV_F_ADDRPASS_RES_ROW)       \
  X(CallGroupRow, ZAV_F_CALLGROUP_ROW)            \
  X(CallGroupPhoneRow, ZAV_F_CALLGROUP_PHONE_ROW) \
  X(HotkeyRow, ZAV_F_HOTKEY_ROW)

// Records: R(Type, FIELDS) for a single record, L(Type, FIELDS, RowType) for a
// list record (header fields, then `rows`).
#define ZAV_RECORD_TYPES(R, L)                                       \
  R(ResultRecord, ZAV_F_RESULT)                                      \
  R(ResultPosRecord, ZAV_F_RESULT_POS)                               \
  R(PartnerAuthRecord, ZAV_F_PARTNER_AUTH)                           \
  R(LoginRecord, ZAV_F_LOGIN)                                        \
  R(ReloginRecord, ZAV_F_RELOGIN)                                    \
  R(LogoutNotiRecord, ZAV_F_LOGOUT_NOTI)                             \
  R(PublicIpRecord, ZAV_F_PUBLICIP)                                  \
  R(UserPosSelRecord, ZAV_F_USERPOS_SEL)                             \
  R(MacAddrCheckRecord, ZAV_F_MACADDR_CHECK)                         \
  R(MacAddrGetRecord, ZAV_F_MACADDR_GET)                             \
  L(UserPosListRecord, ZAV_F_RESULT_COUNT, UserPosRow)               \
  L(CallLogListRecord, ZAV_F_RESULT_POS_COUNT, CallLogRow)           \
  R(CallLogUpdateNotiRecord, ZAV_F_CALLLOG_UPDATE_NOTI)              \
  L(CallRecvNotiRecord, ZAV_F_CALL_RECV_NOTI, CallRecvNotiRow)       \
  L(CallConfigListRecord, ZAV_F_RESULT_COUNT, CallConfigRow)         \
  L(FwdPhoneListRecord, ZAV_F_RESULT_POS_COUNT, FwdPhoneRow)         \
  L(BarrPhoneListRecord, ZAV_F_RESULT_POS_COUNT, BarrPhoneRow)       \
  R(BarrPhoneAddRecord, ZAV_F_BARRPHONE_ADD)                         \
  R(BarrPhoneDelRecord, ZAV_F_BARRPHONE_DEL)                         \
  R(TtsMentGetRecord, ZAV_F_TTS_MENT_GET)                            \
  R(ClickToCallRecord, ZAV_F_CLICKTOCALL)                            \
  R(ConfCallRecord, ZAV_F_CONFCALL)                                  \
  R(ConfCallProcessNotiRecord, ZAV_F_CONFCALL_PROCESS_NOTI)          \
  R(ConfCallMemberAddRecord, ZAV_F_CONFCALL_MEMBER_ADD)              \
  R(ConfCallMemberRecord, ZAV_F_CONFCALL_MEMBER)                     \
  R(SmsCheckRecord, ZAV_F_SMS_CHECK)                                 \
  R(CheckResultRecord, ZAV_F_CHECK_RESULT)                           \
  L(SmsBulkSendRecord, ZAV_F_SMS_BULK_SEND, SmsBulkSendRow)          \
  R(SmsReserveRecord, ZAV_F_SMS_RESERVE)                             \
  R(SmsFreeCountCheckRecord, ZAV_F_SMS_FREE_COUNT_CHECK)             \
  R(SmsFreeCountNotiRecord, ZAV_F_SMS_FREE_COUNT_NOTI)               \
  R(SmsSendNotiRecord, ZAV_F_SMS_SEND_NOTI)                          \
  R(SmsRecvNotiRecord, ZAV_F_SMS_RECV_NOTI)                          \
  L(SendSmsPageListRecord, ZAV_F_PAGE_HEADER, SendSmsPageRow)        \
  L(RecvSmsPageListRecord, ZAV_F_PAGE_HEADER, RecvSmsRow)            \
  L(ReserveSmsPageListRecord, ZAV_F_PAGE_HEADER, ReserveSmsPageRow)  \
  L(RecvSmsListRecord, ZAV_F_RESULT_POS_COUNT, RecvSmsRow)           \
  R(SendSmsDelRecord, ZAV_F_SENDSMS_DEL)                             \
  R(RecvSmsDelRecord, ZAV_F_RECVSMS_DEL)                             \
  R(ReserveSmsDelRecord, ZAV_F_RESERVESMS_DEL)                       \
  L(VmsListRecord, ZAV_F_RESULT_POS_COUNT, VmsRow)                   \
  R(VmsDelRecord, ZAV_F_VMS_DEL)                                     \
  R(VoiceMsgCheckRecord, ZAV_F_VOICEMSG_CHECK)                       \
  L(VoiceMsgListRecord, ZAV_F_RESULT_POS_COUNT, VoiceMsgRow)         \
  R(VoiceMsgDelRecord, ZAV_F_VOICEMSG_DEL)                           \
  R(VoiceMsgCompleteNotiRecord, ZAV_F_VOICEMSG_COMPLETE_NOTI)        \
  R(TtsPreListeningRecord, ZAV_F_TTS_PRE_LISTENING)                  \
  R(UserInfoRecord, ZAV_F_USERINFO)                                  \
  R(ThankSmsGetRecord, ZAV_F_THANK_SMS_GET)                          \
  L(SendSmsListRecord, ZAV_F_RESULT_POS_COUNT, SendSmsRow)           \
  L(ReserveSmsListRecord, ZAV_F_RESULT_POS_COUNT, ReserveSmsRow)     \
  L(SendResultListRecord, ZAV_F_RESULT_POS_COUNT, SendResultRow)     \
  L(CallRecordListRecord, ZAV_F_RESULT_POS_COUNT, CallRecordRow)     \
  R(CallRecordDelRecord, ZAV_F_CALLRECORD_DEL)                       \
  L(CallLogDelRecord, ZAV_F_RESULT_POS_COUNT, CallTimeRow)           \
  R(ReserveCallAddRecord, ZAV_F_RESERVECALL_ADD)                     \
  L(ReserveCallListRecord, ZAV_F_RESULT_POS_COUNT, ReserveCallRow)   \
  R(ReserveCallDelRecord, ZAV_F_RESERVECALL_DEL)                     \
  L(FolderListRecord, ZAV_F_RESULT_COUNT, FolderRow)                 \
  R(FolderAddRecord, ZAV_F_FOLDER_ADD)                               \
  R(FolderCodeRecord, ZAV_F_FOLDER_CODE)                             \
  L(AddrListRecord, ZAV_F_RESULT_COUNT, AddrRow)                     \
  R(AddrAddRecord, ZAV_F_ADDR_ADD)                                   \
  R(AddrCodeRecord, ZAV_F_ADDR_CODE)                                 \
  L(UserIdSearchRecord, ZAV_F_RESULT_COUNT, UserIdSearchRow)         \
  R(FriendAcceptResRecord, ZAV_F_FRIEND_ACCEPT_RES)                  \
  R(FriendResultResRecord, ZAV_F_FRIEND_RESULT_RES)                  \
  L(AddrPassAcceptReqRecord, ZAV_F_ADDRPASS_ACCEPT_REQ, AddrPassRow) \
  L(AddrPassAcceptResRecord, ZAV_F_RESULT_COUNT, AddrPassResRow)     \
  L(CallGroupListRecord, ZAV_F_RESULT_COUNT, CallGroupRow)           \
  R(CallGroupAddRecord, ZAV_F_CALLGROUP_ADD)                         \
  R(CallGroupDelRecord, ZAV_F_CALLGROUP_DEL)                         \
  L(CallGroupPhoneListRecord, ZAV_F_RESULT_COUNT, CallGroupPhoneRow) \
  R(CallGroupPhoneRecord, ZAV_F_CALLGROUP_PHONE)                     \
  L(HotkeyListRecord, ZAV_F_RESULT_COUNT, HotkeyRow)                 \
  R(HotkeyRecord, ZAV_F_HOTKEY)                                      \
  R(HotkeyDelRecord, ZAV_F_HOTKEY_DEL)

// The record of each operation that has one: X(op, Type).
#define ZAV_RECORD_OPS(X)                                       \
  X(OP_LOGIN, LoginRecord)                                      \
  X(OP_LOGOUT, ResultRecord)                                    \
  X(OP_LOGOUT_NOTI, LogoutNotiRecord)                           \
  X(OP_PUBLICIP_GET, PublicIpRecord)                            \
  X(OP_LOCALIP_SET, ResultPosRecord)                            \
  X(OP_RELOGIN, ReloginRecord)                                  \
  X(OP_CLICKTOCALL, ClickToCallRecord)                          \
  X(OP_CLICKTOCONFCALL_PROCESS_NOTI, ConfCallProcessNotiRecord) \
  X(OP_CLICKTOCALL_RECV_NOTI, CallRecvNotiRecord)               \
  X(OP_CLICKTOCONFCALL, ConfCallRecord)                         \
  X(OP_CLICKTOCONFCALL_MEMBER_ADD, ConfCallMemberAddRecord)     \
  X(OP_CLICKTOCONFCALL_FLOOR, ConfCallMemberRecord)             \
  X(OP_CLICKTOCONFCALL_OUT, ConfCallMemberRecord)               \
  X(OP_CLICKTOSMS, ResultRecord)                                \
  X(OP_CLICKTOSMS_RECV_NOTI, SmsRecvNotiRecord)                 \
  X(OP_CLICKTOSMS_RESERVE, SmsReserveRecord)                    \
  X(OP_CLICKTOSMS_RESERVESMS_DEL, ReserveSmsDelRecord)          \
  X(OP_CLICKTOSMS_SENDSMS_LIST, SendSmsListRecord)              \
  X(OP_CLICKTOSMS_SENDSMS_DEL, SendSmsDelRecord)                \
  X(OP_CLICKTOSMS_RECVSMS_LIST, RecvSmsListRecord)              \
  X(OP_CLICKTOSMS_RECVSMS_DEL, RecvSmsDelRecord)                \
  X(OP_CLICKTOSMS_RESERVESMS_LIST, ReserveSmsListRecord)        \
  X(OP_CLICKTOSMS_SEND_NOTI, SmsSendNotiRecord)                 \
  X(OP_VMS_LIST, VmsListRecord)                                 \
  X(OP_VMS_DEL, VmsDelRecord)                                   \
  X(OP_CALLRECORD_LIST, CallRecordListRecord)                   \
  X(OP_CALLRECORD_DEL, CallRecordDelRecord)                     \
  X(OP_CLICKTOCALL_RESERVECALL_LIST, ReserveCallListRecord)     \
  X(OP_CLICKTOCALL_RESERVECALL_ADD, ReserveCallAddRecord)       \
  X(OP_CLICKTOCALL_RESERVECALL_DEL, ReserveCallDelRecord)       \
  X(OP_USERINFO_GET, UserInfoRecord)                            \
  X(OP_USERINFO_MOD, ResultRecord)                              \
  X(OP_CALLSTATE_SET, ResultPosRecord)                          \
  X(OP_USERPOS_SEL, UserPosSelRecord)                           \
  X(OP_USERPOS_LIST, UserPosListRecord)                         \
  X(OP_USERPOS_MOD, ResultPosRecord)                            \
  X(OP_CALLCONFIG_FWDPHONE_LIST, FwdPhoneListRecord)            \
  X(OP_CALLCONFIG_FWDPHONE_MOD, ResultRecord)                   \
  X(OP_CALLCONFIG_BARRPHONE_LIST, BarrPhoneListRecord)          \
  X(OP_CALLCONFIG_BARRPHONE_ADD, BarrPhoneAddRecord)            \
  X(OP_CALLCONFIG_BARRPHONE_DEL, BarrPhoneDelRecord)            \
  X(OP_CALLCONFIG_LIST, CallConfigListRecord)                   \
  X(OP_CALLCONFIG_MOD, ResultPosRecord)                         \
  X(OP_TTS_MENT_GET, TtsMentGetRecord)                          \
  X(OP_TTS_MENT_SET, ResultPosRecord)                           \
  X(OP_THANK_SMS_GET, ThankSmsGetRecord)                        \
  X(OP_THANK_SMS_SET, ResultPosRecord)                          \
  X(OP_FOLDER_LIST, FolderListRecord)                           \
  X(OP_FOLDER_ADD, FolderAddRecord)                             \
  X(OP_FOLDER_MOD, FolderCodeRecord)                            \
  X(OP_FOLDER_DEL, FolderCodeRecord)                            \
  X(OP_ADDR_LIST, AddrListRecord)                               \
  X(OP_ADDR_MOD, AddrCodeRecord)                                \
  X(OP_ADDR_DEL, AddrCodeRecord)                                \
  X(OP_ADDR_ADD, AddrAddRecord)                                 \
  X(OP_USERID_INFO_SEARCH, UserIdSearchRecord)                  \
  X(OP_ONLINEFRIEND_SUGGEST_REQ, ResultRecord)                  \
  X(OP_ONLINEFRIEND_ACCEPT_RES, FriendAcceptResRecord)          \
  X(OP_ONLINEFRIEND_RESULT_RES, FriendResultResRecord)          \
  X(OP_ADDRPASS_REQ, ResultRecord)                              \
  X(OP_ADDRPASS_ACCEPT_REQ, AddrPassAcceptReqRecord)            \
  X(OP_ADDRPASS_ACCEPT_RES, AddrPassAcceptResRecord)            \
  X(OP_CALLGROUP_LIST, CallGroupListRecord)                     \
  X(OP_CALLGROUP_ADD, CallGroupAddRecord)                       \
  X(OP_CALLGROUP_MOD, ResultRecord)                             \
  X(OP_CALLGROUP_DEL, CallGroupDelRecord)                       \
  X(OP_CALLGROUP_PHONE_LIST, CallGroupPhoneListRecord)          \
  X(OP_CALLGROUP_PHONE_ADD, CallGroupPhoneRecord)               \
  X(OP_CALLGROUP_PHONE_DEL, CallGroupPhoneRecord)               \
  X(OP_HOTKEY_LIST, HotkeyListRecord)                           \
  X(OP_HOTKEY_ADD, HotkeyRecord)                                \
  X(OP_HOTKEY_MOD, HotkeyRecord)                                \
  X(OP_HOTKEY_DEL, HotkeyDelRecord)                             \
  X(OP_CALLLOG_LIST, CallLogListRecord)                         \
  X(OP_MACADDR_GET, MacAddrGetRecord)                           \
  X(OP_MACADDR_SET, ResultPosRecord)                            \
  X(OP_CLICKTOSMS_CHECK, SmsCheckRecord)                        \
  X(OP_MACADDR_CHECK, MacAddrCheckRecord)                       \
  X(OP_VOICEMSG_RECORD, ResultPosRecord)                        \
  X(OP_VOICEMSG_TTS, ResultPosRecord)                           \
  X(OP_VOICEMSG_POLL, ResultPosRecord)                          \
  X(OP_VOICEMSG_LIST, VoiceMsgListRecord)                       \
  X(OP_VOICEMSG_DEL, VoiceMsgDelRecord)                         \
  X(OP_VOICEMSG_COMPLETE_NOTI, VoiceMsgCompleteNotiRecord)      \
  X(OP_CALLLOG_DEL, CallLogDelRecord)                           \
  X(OP_CALLLOG_UPDATE_NOTI, CallLogUpdateNotiRecord)            \
  X(OP_VOICEMSG_CHECK, VoiceMsgCheckRecord)                     \
  X(OP_TTS_PRE_LISTENING, TtsPreListeningRecord)                \
  X(OP_CLICKTOSMS_FREE_COUNT_NOTI, SmsFreeCountNotiRecord)      \
  X(OP_CLICKTOSMS_BULK_SEND, SmsBulkSendRecord)                 \
  X(OP_CLICKTOSMS_SENDRESULT_LIST, SendResultListRecord)        \
  X(OP_CLICKTOSMS_BULK_CHECK, CheckResultRecord)                \
  X(OP_CLICKTOSMS_FREE_COUNT_CHECK, SmsFreeCountCheckRecord)    \
  X(OP_PARTNER_AUTH, PartnerAuthRecord)                         \
  X(OP_PARTNER_MEMBER_SET, ResultPosRecord)                     \
  X(OP_CLICKTOSMS_SENDSMS_PAGE_LIST, SendSmsPageListRecord)     \
  X(OP_CLICKTOSMS_RECVSMS_PAGE_LIST, RecvSmsPageListRecord)     \
  X(OP_CLICKTOSMS_RESERVESMS_PAGE_LIST, ReserveSmsPageListRecord)

// ---- The structs ---------------------------------------------------------

#define ZAV_MEMBER_I(name, tag, start) int name = start;
#define ZAV_MEMBER_F(name, tag) int name = 0;
// Initialising the array from a literal also fills the rest of it with zeros, and a literal that
// does not fit is a compile error. A single record thus starts with all its text bytes set, unlike
// a row.
#define ZAV_MEMBER_T(name, width, tag, start) char name[width] = start;
// Each half holds three bytes and a zero. By the rule at the top, "12345" becomes "123" and "45",
// while "12" goes whole into the first half and leaves the second as it was.
#define ZAV_MEMBER_Z(name1, name2, tag) \
  char name1[4] = "";                   \
  char name2[4] = "";
// Hands the four member macros to a field list by position. The order must match the (I, F, T, Z)
// parameters of every list, and a new entry kind would have to be added to all the lists and to
// the row macros as well.
#define ZAV_MEMBERS(FIELDS) FIELDS(ZAV_MEMBER_I, ZAV_MEMBER_F, ZAV_MEMBER_T, ZAV_MEMBER_Z)

// Rows are made by the thousand while a list is parsed: a row sets only its
// start values (each text's start text and its terminating zero) and leaves
// the rest of its text buffers unwritten. Every reader stops at the zero.
#define ZAV_ROW_MEMBER_I(name, tag, start) int name;
// Declares the flag without a start value; ZAV_ROW_START_F sets it in the constructor. A kind
// present in one set of macros and not in the other would leave its field unset.
#define ZAV_ROW_MEMBER_F(name, tag) int name;
// No initialiser here on purpose of cost: an initialiser such as "" would zero the whole buffer
// for each row, while the constructor writes only the start text.
#define ZAV_ROW_MEMBER_T(name, width, tag, start) char name[width];
// The halves have the same four-byte size as in a single record, so a zip code can move between an
// address record and an address row without being cut.
#define ZAV_ROW_MEMBER_Z(name1, name2, tag) \
  char name1[4];                            \
  char name2[4];
// Runs as a statement in the constructor body and not as a member initialiser, which lets one
// field list be expanded there entry by entry, whatever its kind.
#define ZAV_ROW_START_I(name, tag, start) name = start;
#define ZAV_ROW_START_F(name, tag) name = 0;
// The name is fully qualified, so the call finds the helper whatever names the row itself
// declares. Both arguments must be arrays: the start has to be a literal, since a pointer would
// not match the helper's parameters.
#define ZAV_ROW_START_T(name, width, tag, start) ::vonaril::SetStartText(name, start);
// One zero in each half is enough to make both empty texts; the other three bytes stay unwritten
// until a value is stored.
#define ZAV_ROW_START_Z(name1, name2, tag) \
  name1[0] = '\0';                         \
  name2[0] = '\0';

// Expands the field list twice: first in the constructor for the start values, then for the
// members. The constructor must stay written out, because a defaulted one would let Row() zero the
// whole struct first. An AddrRow then sets only 32 of its 928 bytes: 24 of text and two ints. As
// the rest is unset, rows must not be compared with memcmp.
#define ZAV_DECLARE_ROW(Row, FIELDS)                                                            \
  struct Row {                                                                                  \
    Row(){FIELDS(ZAV_ROW_START_I, ZAV_ROW_START_F, ZAV_ROW_START_T,                             \
                 ZAV_ROW_START_Z)} FIELDS(ZAV_ROW_MEMBER_I, ZAV_ROW_MEMBER_F, ZAV_ROW_MEMBER_T, \
                                          ZAV_ROW_MEMBER_Z)                                     \
  };
// Each member brings its own start value, so a default-constructed record reads like a reply in
// which no tag was sent: nResult is -1 and the others hold their starts.
#define ZAV_DECLARE_RECORD(Type, FIELDS) \
  struct Type {                          \
    ZAV_MEMBERS(FIELDS)                  \
  };
// RowType lets generic code name the row type from the record type alone. Appending to rows can
// move the rows already there, so a pointer or reference to a row holds only until the next
// append.
#define ZAV_DECLARE_LIST(Type, FIELDS, Row) \
  struct Type {                             \
    using RowType = Row;                    \
    ZAV_MEMBERS(FIELDS)                     \
    std::vector<Row> rows;                  \
  };

namespace vonaril {

// Copies a start text with its terminating zero into a text field.
template <std::size_t Width, std::size_t N>
inline void SetStartText(char (&field)[Width], const char (&start)[N]) {
  // N counts the terminating zero, so "" has N 1 and "0" has N 2. The check stops the build if a
  // start text and its zero do not fit; without it the copy below could write into the next field.
  static_assert(N <= Width, "start text wider than its field");
  // Copies N bytes and nothing more: for "0" in a field of 14 bytes two are written and twelve
  // keep whatever was in memory. The copied zero is what makes the field readable as a text.
  std::memcpy(field, start, N);
}

// The rows come first because each list record names its row type in RowType and in its vector, so
// that type must already be declared. SetStartText stands above both for the same reason: the row
// constructors call it.
ZAV_RECORD_ROWS(ZAV_DECLARE_ROW)
ZAV_RECORD_TYPES(ZAV_DECLARE_RECORD, ZAV_DECLARE_LIST)

// RecordFor<OP_LOGIN> is LoginRecord: the record type of an operation, for
// code that knows its operation at compile time.
template <int Op>
struct RecordTypeFor;
// The primary template is only declared, so RecordFor with an operation that has no entry fails to
// compile instead of giving a wrong type. The op must be a constant that converts to int.
#define ZAV_RECORD_TYPE_FOR(op, Type) \
  template <>                         \
  struct RecordTypeFor<op> {          \
    using type = Type;                \
  };
// Each operation may appear once in the table: a second entry, or two operation names with one
// value, would define the same specialisation twice and stop the build. Several operations may
// share a type, as OP_FOLDER_MOD and OP_FOLDER_DEL do, so the record type alone does not tell the
// operation.
ZAV_RECORD_OPS(ZAV_RECORD_TYPE_FOR)
#undef ZAV_RECORD_TYPE_FOR
template <int Op>
using RecordFor = typename RecordTypeFor<Op>::type;

}  // namespace vonaril

#undef ZAV_DECLARE_ROW
#undef ZAV_ROW_MEMBER_I
#undef ZAV_ROW_MEMBER_F
#undef ZAV_ROW_MEMBER_T
#undef ZAV_ROW_MEMBER_Z
#undef ZAV_ROW_START_I
#undef ZAV_ROW_START_F
#undef ZAV_ROW_START_T
#undef ZAV_ROW_START_Z
#undef ZAV_DECLARE_RECORD
#undef ZAV_DECLARE_LIST
