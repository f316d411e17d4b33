/*
 * Turns a request into wire packets by interpreting constant descriptor arrays, so a new request
 * is normally a new array and a kBodies row, not new code. SendRequest drives the path:
 * BuildRequestPackets checks the arguments, splits the items by layout and fills one packet at a
 * time through PutBody; Register then yields the sequence number, and PutSeqNo stamps it before
 * sending starts. Arguments are matched to descriptors purely by position, so an array fixes both
 * the wire format and the order in which callers pass values. SendBuiltPacket joins this path at
 * the registration step with bytes from the caller. The tables are constexpr, and a request's
 * working state lives in locals and the caller's request table.
 */
#include "protocol/request_bodies.h"

#include <algorithm>
#include <cstring>

#include "protocol/codes.h"
#include "protocol/packet_writer.h"

namespace vonaril {
namespace {

using F = FieldDescriptor;
using Src = FieldSource;
using Form = FieldForm;

// Field constructors, so that each body below reads like its wire order.
constexpr F S{TAG_SESSION_ID, Form::kText, Src::kSessionId, {}, false};
constexpr F P{TAG_POSITION_CODE, Form::kInt, Src::kPosition, {}, false};
// The only descriptor whose value depends on a packet's place in its request. PutBody computes it,
// so it takes no argument slot.
constexpr F Mark{TAG_RESULT, Form::kInt, Src::kMoreMark, {}, false};
// A placeholder for the point where PutBody expands body.item once per item. Its tag 0 is not
// written, because that case never reads the outer tag.
constexpr F Items{0, Form::kText, Src::kItems, {}, false};
// The name does not take part in matching: the nth kArg descriptor takes the nth value, whatever
// it is called. Adding, removing or moving one of these in an array therefore shifts the slots of
// everything after it.
constexpr F T(int tag, std::string_view name) { return {tag, Form::kText, Src::kArg, name, false}; }
constexpr F I(int tag, std::string_view name) { return {tag, Form::kInt, Src::kArg, name, false}; }
constexpr F B(int tag, std::string_view name) { return {tag, Form::kYN, Src::kArg, name, false}; }
// The kind check sees ordinary text here; only the reserveTime flag sends the value through the
// fixed-width path in PutArg.
constexpr F Time(int tag, std::string_view name) {
  return {tag, Form::kText, Src::kArg, name, true};
}
// The text goes out byte for byte through PutFixed, which does not consult the form, so an integer
// such as "2" must already be spelled as its digits. Fixed fields take no argument slot.
constexpr F Fixed(int tag, Form form, std::string_view value) {
  return {tag, form, Src::kFixed, value, false};
}
// Counts the items of the packet being built, not those of the whole request. With 65 recipients
// in chunks of 30, the three packets say 30, 30 and 5.
constexpr F Count(int tag) { return {tag, Form::kInt, Src::kItemCount, {}, false}; }

// --- Session requests -------------------------------------------------------

constexpr F kPartnerAuth[] = {T(TAG_PARTNER_CODE, "partnerCode"),
                              T(TAG_PARTNER_PASSWORD, "partnerPassword"),
                              T(TAG_MAC_ADDR, "macAddr")};
// Five slots for six fields: the packet version is fixed and callers do not pass it.
constexpr F kLogin[] = {
    T(TAG_USER_ID, "userId"),           T(TAG_PASSWORD, "password"),
    I(TAG_USERID_TYPE, "idType"),       B(TAG_FORCED_LOGIN, "forced"),
    T(TAG_INTERNAL_IP_ADDR, "localIp"), Fixed(TAG_PACKET_VERSION, Form::kText, "001.001-SOL")};
// Shared by several table rows, so a field added here changes every one of those requests. Give a
// request its own array when only that one needs to differ.
constexpr F kSessionOnly[] = {S};
constexpr F kSessionPosition[] = {S, P};
constexpr F kMacAddrCheck[] = {S, P, T(TAG_MAC_ADDR, "macAddr")};
// publicIp comes before localIp. Both are text, so the kind check cannot notice a caller that
// swaps them.
constexpr F kLocalIpSet[] = {S, P, T(TAG_IP_ADDR, "publicIp"), T(TAG_INTERNAL_IP_ADDR, "localIp")};
constexpr F kPartnerMemberSet[] = {S, P, T(TAG_PARTNER_CODE, "partnerCode")};
constexpr F kRelogin[] = {S, I(TAG_ENTRY_ID, "entryId")};
constexpr F kLogout[] = {S, T(TAG_APP_UID, "appUid"), T(TAG_APP_SID, "appSid"),
                         T(TAG_APP_KEY, "appKey")};
// updateTime is plain text, not a Time field: it goes out at its own length, with no padding or
// cutting.
constexpr F kUpdateTime[] = {S, P, T(TAG_UPDATE_TIME, "updateTime")};
constexpr F kClientReady[] = {S, T(TAG_LAST_SMS_TIME, "lastSmsTime")};

// --- Call configuration -----------------------------------------------------

constexpr F kCallStateSet[] = {S, P, I(TAG_USER_STATUS, "userStatus")};
constexpr F kFwdPhoneMod[] = {S, P, I(TAG_FWD_PHONE_CODE, "fwdPhoneCode"),
                              T(TAG_FWD_PHONE, "fwdPhone"), B(TAG_USE_FWD, "useFwd")};
// Nine slots, many of them neighbouring integers. KindsFit catches an integer passed where a flag
// belongs, but not two integers in the wrong order.
constexpr F kCallConfigMod[] = {S,
                                P,
                                I(TAG_LOGOUT_ACT, "logoutAct"),
                                I(TAG_BUSY_ACT, "busyAct"),
                                I(TAG_ABSN_ACT, "absnAct"),
                                I(TAG_AWAY_ACT, "awayAct"),
                                I(TAG_AWAY_ACT_INFO, "awayActInfo"),
                                B(TAG_USE_NOANSWER_ACT, "useNoAnswerAct"),
                                I(TAG_NOANSWER_ACT, "noAnswerAct"),
                                I(TAG_NOANSWER_TIME, "noAnswerTime"),
                                B(TAG_NOANSWER_SMS_NOTI, "noAnswerSmsNoti")};
// Used with the kOnePerItem rows, where each packet repeats the session and position and carries
// one item. There are no kArg fields here, so RequestArgs::values must be empty for these
// requests.
constexpr F kItemsAfterSP[] = {S, P, Items};
constexpr F kBarrPhoneAddItem[] = {T(TAG_PHONE, "phone"), T(TAG_BARR_MEMO, "memo")};
constexpr F kBarrPhoneDelItem[] = {T(TAG_PHONE, "phone")};
// The away field is fixed and takes no slot, so the value that follows workEnd in the arguments is
// logout. That leaves nine slots.
constexpr F kTtsMentSet[] = {S,
                             P,
                             T(TAG_TTS_MENT_ABSENCE, "absence"),
                             T(TAG_TTS_MENT_VACATION, "vacation"),
                             T(TAG_TTS_MENT_BUSINESS_TRIP, "businessTrip"),
                             T(TAG_TTS_MENT_OUT_WORK, "outWork"),
                             T(TAG_TTS_MENT_MEETING, "meeting"),
                             T(TAG_TTS_MENT_WORK_END, "workEnd"),
                             Fixed(TAG_TTS_MENT_AWAY, Form::kText, ""),
                             T(TAG_TTS_MENT_LOGOUT, "logout"),
                             T(TAG_TTS_MENT_BUSY, "busy"),
                             T(TAG_TTS_MENT_BARR, "barr")};
constexpr F kUserPosMod[] = {S,
                             P,
                             B(TAG_USE_CIVIL_URL, "useCivilUrl"),
                             T(TAG_CIVILITIES, "civilities"),
                             T(TAG_URL_CIVIL, "urlCivil"),
                             B(TAG_CALL_LOG_SERVER_SAVE, "callLogServerSave"),
                             B(TAG_PERMIT_CID, "permitCid"),
                             B(TAG_SENDSMS_SAVE, "sendSmsSave")};

// --- Calls and multi-party calls -------------------------------------------

constexpr F kClickToCall[] = {S,
                              P,
                              T(TAG_SEND_PHONE, "sendPhone"),
                              Fixed(TAG_PHONE_HIDE, Form::kYN, "N"),
                              Fixed(TAG_FRST_RCVR_CALL, Form::kYN, "N"),
                              T(TAG_RECV_PHONE, "recvPhone"),
                              T(TAG_LD_PREFIX, "ldPrefix"),
                              B(TAG_IN_ADDRESS, "inAddress")};
// Count and Items look at the same span, and the row's layout is kAllInOne, so the number written
// is the full number of members.
constexpr F kConfCall[] = {S,
                           P,
                           T(TAG_SEND_PHONE, "sendPhone"),
                           Fixed(TAG_REC_CALL, Form::kYN, "N"),
                           Fixed(TAG_PHONE_HIDE, Form::kYN, "N"),
                           Fixed(TAG_FRST_RCVR_CALL, Form::kYN, "N"),
                           Fixed(TAG_MENT_PLAY, Form::kInt, "2"),
                           Count(TAG_DATA_NUM),
                           Items};
// One slot per item, since the friend code is fixed. Callers pass a flat list of phone numbers:
// three recipients are three values, not six.
constexpr F kRecipientWithFriend[] = {T(TAG_RECV_PHONE, "recvPhone"),
                                      Fixed(TAG_FRIEND_CODE, Form::kText, "0")};
// The member sits directly in the body instead of in an item, so one request adds one member, and
// passing items is refused.
constexpr F kConfMemberAdd[] = {S,
                                P,
                                I(TAG_CONFERENCE_ID, "conferenceId"),
                                T(TAG_RECV_PHONE, "recvPhone"),
                                T(TAG_SEND_PHONE, "sendPhone"),
                                Fixed(TAG_FRIEND_CODE, Form::kText, "0")};
constexpr F kConfOut[] = {S,
                          P,
                          I(TAG_CONFERENCE_ID, "conferenceId"),
                          T(TAG_PHONE, "phone"),
                          T(TAG_SEND_PHONE, "sendPhone"),
                          Fixed(TAG_FRIEND_CODE, Form::kText, "0")};

// --- SMS --------------------------------------------------------------------

constexpr F kSmsCheck[] = {S, P, I(TAG_SMS_CNT, "smsCnt"), T(TAG_SMS_TYPE, "smsType"),
                           Time(TAG_RESERVE_TIME, "reserveTime")};
constexpr F kSmsBulkCheck[] = {S, P, I(TAG_SMS_CNT, "smsCnt")};
// batchNo is a body field written under TAG_REQ_ID. It is separate from RequestArgs::requestId,
// which goes to the request table and not into the packet. All recipients share one packet, so a
// list too long for it fails with kErrPacketFull instead of being split.
constexpr F kSmsBulkSend[] = {S,
                              P,
                              T(TAG_SEND_PHONE, "sendPhone"),
                              T(TAG_REPLY_PHONE, "replyPhone"),
                              T(TAG_MESSAGE, "message"),
                              T(TAG_IP_ADDR, "publicIp"),
                              T(TAG_INTERNAL_IP_ADDR, "localIp"),
                              T(TAG_MAC_ADDR, "macAddr"),
                              B(TAG_SMS_SAVE, "smsSave"),
                              T(TAG_SMS_TYPE, "smsType"),
                              I(TAG_REQ_ID, "batchNo"),
                              Count(TAG_DATA_NUM),
                              Items};
constexpr F kRecipientOnly[] = {T(TAG_RECV_PHONE, "recvPhone")};
// The slot order differs from kSmsBulkSend: the reserve time and save flag come before the type,
// and the address fields follow it. An argument list written for one does not suit the other.
constexpr F kSmsReserve[] = {S,
                             P,
                             T(TAG_REPLY_PHONE, "replyPhone"),
                             T(TAG_MESSAGE, "message"),
                             Time(TAG_RESERVE_TIME, "reserveTime"),
                             B(TAG_SMS_SAVE, "smsSave"),
                             T(TAG_SMS_TYPE, "smsType"),
                             T(TAG_IP_ADDR, "publicIp"),
                             T(TAG_INTERNAL_IP_ADDR, "localIp"),
                             T(TAG_MAC_ADDR, "macAddr"),
                             Count(TAG_DATA_NUM),
                             Items};
constexpr F kPageList[] = {S, P, I(TAG_START_INDEX, "startIndex"), I(TAG_ITEM_COUNT, "itemCount")};
constexpr F kSendSmsDelItem[] = {I(TAG_SEND_SMS_ID, "sendSmsId")};
// Two slots per item, an integer and then a text. Deleting three entries takes six values: id,
// phone, id, phone, id, phone.
constexpr F kReserveSmsDelItem[] = {I(TAG_RESERVE_SMS_ID, "reserveSmsId"),
                                    T(TAG_RECV_PHONE, "recvPhone")};
constexpr F kRecvSmsDelItem[] = {I(TAG_RECV_SMS_ID, "recvSmsId")};

// --- Voice box --------------------------------------------------------------

constexpr F kVmsDelItem[] = {T(TAG_SEND_TIME, "sendTime")};

// --- Voice messages ---------------------------------------------------------

constexpr F kVoiceMsgCheck[] = {S, P, I(TAG_VOICEMSG_COUNT, "recipientCount")};
// With more than 30 recipients the whole body is repeated in every packet; only the mark, the
// count and the recipients differ. reserveTime needs its slot even when isReserve is false, and an
// empty text there is written as twenty '0' characters.
constexpr F kVoiceMsgTts[] = {Mark,
                              S,
                              P,
                              T(TAG_SEND_PHONE, "sendPhone"),
                              T(TAG_USER_NAME, "userName"),
                              T(TAG_VOICEMSG_TITLE, "title"),
                              T(TAG_VOICEMSG_CONTENT1, "content1"),
                              T(TAG_VOICEMSG_CONTENT2, "content2"),
                              T(TAG_VOICEMSG_CONTENT3, "content3"),
                              B(TAG_IS_RESERVE, "isReserve"),
                              Time(TAG_RESERVE_TIME, "reserveTime"),
                              Count(TAG_DATA_NUM),
                              Items};
constexpr F kVoiceMsgRecord[] = {Mark,
                                 S,
                                 P,
                                 T(TAG_SEND_PHONE, "sendPhone"),
                                 T(TAG_USER_NAME, "userName"),
                                 T(TAG_VOICEMSG_TITLE, "title"),
                                 B(TAG_IS_RESERVE, "isReserve"),
                                 Time(TAG_RESERVE_TIME, "reserveTime"),
                                 Count(TAG_DATA_NUM),
                                 Items};
// Thirteen slots. All three contents and all five examples must be passed, as a poll with fewer
// choices still has to fill each slot with a text.
constexpr F kVoiceMsgPoll[] = {Mark,
                               S,
                               P,
                               T(TAG_SEND_PHONE, "sendPhone"),
                               T(TAG_USER_NAME, "userName"),
                               T(TAG_VOICEMSG_TITLE, "title"),
                               T(TAG_VOICEMSG_CONTENT1, "content1"),
                               T(TAG_VOICEMSG_CONTENT2, "content2"),
                               T(TAG_VOICEMSG_CONTENT3, "content3"),
                               T(TAG_VOICEMSG_EXAMPLE1, "example1"),
                               T(TAG_VOICEMSG_EXAMPLE2, "example2"),
                               T(TAG_VOICEMSG_EXAMPLE3, "example3"),
                               T(TAG_VOICEMSG_EXAMPLE4, "example4"),
                               T(TAG_VOICEMSG_EXAMPLE5, "example5"),
                               B(TAG_IS_RESERVE, "isReserve"),
                               Time(TAG_RESERVE_TIME, "reserveTime"),
                               Count(TAG_DATA_NUM),
                               Items};
constexpr F kVoiceMsgDelItem[] = {I(TAG_VOICEMSG_ID, "voiceMsgId")};
constexpr F kTtsPreListening[] = {S, P, T(TAG_TTS_MSG, "ttsMsg")};

using L = ItemLayout;
// The empty field list, not to be confused with L::kNone, the layout. As an item list it makes
// ItemSlotCount return 0.
constexpr std::span<const F> kNone{};

// A row must be consistent in itself. Any layout other than L::kNone needs an item list with at
// least one kArg field, or BuildRequestPackets refuses every call, and its body needs an Items
// entry, or the items are accepted but not written. Each operation should appear once, because
// FindRequestBody stops at the first match. notify and requestId are both plain integers, so the
// compiler will not notice them swapped.
constexpr RequestBody kBodies[] = {
    // op, notify, request id, registered, layout, body, item
    {OP_PARTNER_AUTH, 0, kGiven, true, L::kNone, kPartnerAuth, kNone},
    {OP_LOGIN, 0, 0, true, L::kNone, kLogin, kNone},
    {OP_USERPOS_LIST, 0, 0, true, L::kNone, kSessionOnly, kNone},
    // 101000001 for the using-phone activation, 102000001 for call configuration.
    {OP_USERPOS_SEL, 0, kGiven, true, L::kNone, kSessionPosition, kNone},
    {OP_MACADDR_CHECK, 0, kGiven, true, L::kNone, kMacAddrCheck, kNone},
    {OP_PUBLICIP_GET, 0, kGiven, true, L::kNone, kSessionOnly, kNone},
    {OP_LOCALIP_SET, 1, kGiven, true, L::kNone, kLocalIpSet, kNone},
    {OP_PARTNER_MEMBER_SET, 0, 0, true, L::kNone, kPartnerMemberSet, kNone},
    {OP_RELOGIN, 0, 0, true, L::kNone, kRelogin, kNone},
    {OP_LOGOUT, 1, 0, true, L::kNone, kLogout, kNone},
    {OP_CALLLOG_LIST, 1, 0, true, L::kNone, kUpdateTime, kNone},
    {OP_CLIENT_READY, 0, 0, false, L::kNone, kClientReady, kNone},
    {OP_HEARTBEAT, 0, 0, false, L::kNone, kNone, kNone},

    {OP_CALLSTATE_SET, 1, kGiven, true, L::kNone, kCallStateSet, kNone},
    {OP_CALLCONFIG_FWDPHONE_LIST, 0, 102000001, true, L::kNone, kSessionPosition, kNone},
    {OP_CALLCONFIG_FWDPHONE_MOD, 0, kGiven, true, L::kNone, kFwdPhoneMod, kNone},
    {OP_CALLCONFIG_LIST, kGiven, kGiven, true, L::kNone, kSessionOnly, kNone},
    {OP_CALLCONFIG_MOD, kGiven, kGiven, true, L::kNone, kCallConfigMod, kNone},
    {OP_CALLCONFIG_BARRPHONE_LIST, 1, 0, true, L::kNone, kSessionPosition, kNone},
    {OP_CALLCONFIG_BARRPHONE_ADD, 1, 0, true, L::kOnePerItem, kItemsAfterSP, kBarrPhoneAddItem},
    {OP_CALLCONFIG_BARRPHONE_DEL, 1, 0, true, L::kOnePerItem, kItemsAfterSP, kBarrPhoneDelItem},
    {OP_TTS_MENT_GET, 1, 0, true, L::kNone, kSessionPosition, kNone},
    {OP_TTS_MENT_SET, 1, 0, true, L::kNone, kTtsMentSet, kNone},
    // 102000015 or 102000016.
    {OP_USERPOS_MOD, 1, kGiven, true, L::kNone, kUserPosMod, kNone},

    {OP_CLICKTOCALL, 1, 0, true, L::kNone, kClickToCall, kNone},
    {OP_CLICKTOCONFCALL, 1, 0, true, L::kAllInOne, kConfCall, kRecipientWithFriend},
    {OP_CLICKTOCONFCALL_MEMBER_ADD, 1, 0, true, L::kNone, kConfMemberAdd, kNone},
    {OP_CLICKTOCONFCALL_OUT, 1, 0, true, L::kNone, kConfOut, kNone},

    {OP_CLICKTOSMS_CHECK, kGiven, kGiven, true, L::kNone, kSmsCheck, kNone},
    {OP_CLICKTOSMS_BULK_CHECK, kGiven, kGiven, true, L::kNone, kSmsBulkCheck, kNone},
    {OP_CLICKTOSMS_BULK_SEND, 0, kGiven, true, L::kAllInOne, kSmsBulkSend, kRecipientOnly},
    {OP_CLICKTOSMS_RESERVE, 0, kGiven, true, L::kAllInOne, kSmsReserve, kRecipientWithFriend},
    {OP_CLICKTOSMS_FREE_COUNT_CHECK, 1, 0, true, L::kNone, kSessionPosition, kNone},
    {OP_CLICKTOSMS_SENDSMS_PAGE_LIST, 1, 0, true, L::kNone, kPageList, kNone},
    {OP_CLICKTOSMS_RECVSMS_PAGE_LIST, 1, 0, true, L::kNone, kPageList, kNone},
    {OP_CLICKTOSMS_RESERVESMS_PAGE_LIST, 1, 0, true, L::kNone, kPageList, kNone},
    {OP_CLICKTOSMS_SENDSMS_DEL, 1, 0, true, L::kOnePerItem, kItemsAfterSP, kSendSmsDelItem},
    {OP_CLICKTOSMS_RESERVESMS_DEL, 1, 0, true, L::kOnePerItem, kItemsAfterSP, kReserveSmsDelItem},
    {OP_CLICKTOSMS_RECVSMS_DEL, 1, 0, true, L::kOnePerItem, kItemsAfterSP, kRecvSmsDelItem},

    {OP_VMS_LIST, 1, kGiven, true, L::kNone, kUpdateTime, kNone},
    {OP_VMS_DEL, 1, 0, true, L::kOnePerItem, kItemsAfterSP, kVmsDelItem},

    {OP_VOICEMSG_CHECK, kGiven, kGiven, true, L::kNone, kVoiceMsgCheck, kNone},
    {OP_VOICEMSG_TTS, 1, kGiven, true, L::kChunksOf30, kVoiceMsgTts, kRecipientWithFriend},
    {OP_VOICEMSG_RECORD, 1, kGiven, true, L::kChunksOf30, kVoiceMsgRecord, kRecipientWithFriend},
    {OP_VOICEMSG_POLL, 1, kGiven, true, L::kChunksOf30, kVoiceMsgPoll, kRecipientWithFriend},
    {OP_VOICEMSG_LIST, 1, kGiven, true, L::kNone, kUpdateTime, kNone},
    {OP_VOICEMSG_DEL, 1, 0, true, L::kOnePerItem, kItemsAfterSP, kVoiceMsgDelItem},
    {OP_TTS_PRE_LISTENING, 1, 0, true, L::kNone, kTtsPreListening, kNone},
};

int CountArgSlots(std::span<const F> fields) {
  return static_cast<int>(std::count_if(fields.begin(), fields.end(),
                                        [](const F& f) { return f.source == Src::kArg; }));
}

// Exact match with no conversion: an int is not accepted for a Y/N field, nor a numeric text for
// an integer field.
bool KindFits(const F& f, const Arg& a) {
  switch (f.form) {
    case Form::kText:
      return a.kind() == Arg::Kind::kText;
    case Form::kInt:
      return a.kind() == Arg::Kind::kInt;
    case Form::kYN:
      return a.kind() == Arg::Kind::kBool;
  }
  return false;
}

// Walks the descriptors and values in step, advancing through the values only on kArg fields. For
// kRelogin, which is S plus entryId, exactly one int passes; no value, two values or a text all
// fail.
bool KindsFit(std::span<const F> fields, std::span<const Arg> values) {
  std::size_t i = 0;
  for (const F& f : fields) {
    if (f.source != Src::kArg) continue;
    if (i >= values.size() || !KindFits(f, values[i])) return false;
    ++i;
  }
  // Surplus values are an error too, so a caller that still passes a removed argument is refused.
  return i == values.size();
}

// Appends one argument value in its form; the result of the writer.
int PutArg(CPacketWriter& w, const F& f, const Arg& a) {
  // Integers and flags return from here; text leaves the switch because it has two ways of being
  // written.
  switch (f.form) {
    case Form::kInt:
      return w.AddTagInt(f.tag, a.n());
    case Form::kYN:
      return w.AddTagYN(f.tag, a.b());
    case Form::kText:
      break;
  }
  std::string_view v = a.text();
  if (!f.reserveTime) {
    // A text too long for the length field is refused here, not cut.
    if (v.size() > static_cast<std::size_t>(kMaxValueLen)) return kErrPacketFull;
    return w.AddTag(f.tag, v.data(), static_cast<int>(v.size()));
  }
  char time[kReserveTimeLen];
  // Fills with the digit '0', not with zero bytes. A time of 14 characters thus ends in six '0'
  // digits. The buffer has no terminator, so its length is passed explicitly.
  std::memset(time, '0', sizeof time);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes. The
  // minimum keeps a longer time within the buffer.
  if (!v.empty()) std::memcpy(time, v.data(), std::min(v.size(), sizeof time));
  return w.AddTag(f.tag, time, kReserveTimeLen);
}

int PutFixed(CPacketWriter& w, const F& f) {
  return w.AddTag(f.tag, f.text.data(), static_cast<int>(f.text.size()));
}

// One packet's body: the fields of the request, with the given items (each
// itemSlots values) where the body places them. Returns false when a tag
// does not fit.
bool PutBody(CPacketWriter& w, const RequestBody& body, const RequestContext& ctx,
             std::span<const Arg> values, std::span<const Arg> items, int itemSlots,
             bool morePackets) {
  // items is already this packet's share. The test on itemSlots avoids dividing by zero for
  // requests without items.
  const int itemCount = itemSlots > 0 ? static_cast<int>(items.size()) / itemSlots : 0;
  // Index of the next request value, moved on only by kArg fields. There is no bounds check below:
  // the caller must have passed the same values through KindsFit.
  std::size_t arg = 0;
  for (const F& f : body.fields) {
    int r = 0;
    switch (f.source) {
      case Src::kSessionId:
        // Checked before the size is narrowed to int, and refused instead of shortened.
        if (ctx.sessionId.size() > static_cast<std::size_t>(kMaxValueLen)) return false;
        r = w.AddTag(f.tag, ctx.sessionId.data(), static_cast<int>(ctx.sessionId.size()));
        break;
      case Src::kPosition:
        r = w.AddTagInt(f.tag, ctx.positionCode);
        break;
      case Src::kFixed:
        r = PutFixed(w, f);
        break;
      case Src::kArg:
        r = PutArg(w, f, values[arg++]);
        break;
      case Src::kItemCount:
        r = w.AddTagInt(f.tag, itemCount);
        break;
      case Src::kMoreMark:
        r = w.AddTagInt(f.tag, morePackets ? 1 : 0);
        break;
      case Src::kItems:
        for (int k = 0; k < itemCount; ++k) {
          // Items lie back to back, so with two slots each, item 3 starts at value 6. From there
          // slot advances only on kArg fields.
          std::size_t slot = static_cast<std::size_t>(k * itemSlots);
          for (const F& g : body.item) {
            if (g.source == Src::kArg) {
              r = PutArg(w, g, items[slot++]);
            } else {
              // Anything in an item that is not kArg is written as fixed text. An item list may
              // therefore hold only kArg and kFixed descriptors; session, count or mark fields are
              // not resolved here.
              r = PutFixed(w, g);
            }
            // Must be tested after each tag, because the next one overwrites r and would hide a
            // failure in the middle of an item.
            if (r < 0) return false;
          }
        }
        break;
    }
    if (r < 0) return false;
  }
  return true;
}

// The items of packet k under the layout.
std::span<const Arg> PacketItems(const RequestBody& body, std::span<const Arg> items, int itemSlots,
                                 int k) {
  if (itemSlots == 0) return {};
  const std::size_t stride = static_cast<std::size_t>(itemSlots);
  switch (body.layout) {
    case L::kNone:
      return {};
    case L::kAllInOne:
      return items;
    case L::kOnePerItem:
      return items.subspan(static_cast<std::size_t>(k) * stride, stride);
    case L::kChunksOf30: {
      // For 65 one-slot recipients, packet 2 starts at value 60 and takes min(5, 30) = 5. k must
      // be below PacketCount, or first could pass the end and the unsigned subtraction would wrap.
      const std::size_t first = static_cast<std::size_t>(k) * kRecipientsPerPacket * stride;
      const std::size_t count = std::min(items.size() - first, kRecipientsPerPacket * stride);
      return items.subspan(first, count);
    }
  }
  return {};
}

// Registers the request (unless the entry is unregistered: 0) and counts its
// packets. Every packet is counted before the first is handed over: the
// sender thread may write it and the dispatcher release its answer before
// this thread runs again, and a request whose answers outran its count would
// be taken as finished after its first packet. A refused packet stays counted.
std::uint16_t Register(const RequestBody& body, const RequestArgs& args, int packets,
                       CRequestTable& table) {
  if (!body.registered) return 0;
  // kGiven is -1, so a row cannot use -1 as a fixed notify flag or request id: it would be
  // replaced by the caller's value.
  const int notify = body.notify == kGiven ? args.notify : body.notify;
  const int requestId = body.requestId == kGiven ? args.requestId : body.requestId;
  return table.Register(body.op, notify, requestId, packets);
}

// Overwrites three digits in place at offsets 3 to 5, leaving the packet length unchanged. 7
// becomes "007"; only the last three digits are kept, so 1234 would become "234". The packet must
// have at least six bytes.
void PutSeqNo(char* packet, std::uint16_t seq) {
  packet[3] = static_cast<char>('0' + seq / 100 % 10);
  packet[4] = static_cast<char>('0' + seq / 10 % 10);
  packet[5] = static_cast<char>('0' + seq % 10);
}

}  // namespace

std::span<const RequestBody> RequestBodies() { return kBodies; }

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. Callers have to handle null for an unknown operation.
const RequestBody* FindRequestBody(int op) {
  for (const RequestBody& b : kBodies) {
    if (b.op == op) return &b;
  }
  return nullptr;
}

int ArgSlotCount(const RequestBody& body) { return CountArgSlots(body.fields); }
int ItemSlotCount(const RequestBody& body) { return CountArgSlots(body.item); }

// The voice layout rounds up: 30 items give 29 / 30 + 1 = 1 packet, and 31 give 30 / 30 + 1 = 2.
int PacketCount(ItemLayout layout, int items) {
  switch (layout) {
    case L::kNone:
    case L::kAllInOne:
      return 1;
    case L::kOnePerItem:
      return items;
    case L::kChunksOf30:
      // Zero items needs its own case: -1 / 30 truncates to 0, so the formula would yield one
      // packet.
      return items > 0 ? (items - 1) / kRecipientsPerPacket + 1 : 0;
  }
  return 0;
}

int BuildRequestPackets(const RequestBody& body, const RequestContext& ctx, const RequestArgs& args,
                        std::vector<std::string>& wire) {
  const int itemSlots = ItemSlotCount(body);

  // Arguments first: the right kinds in the right number, whole items, and at
  // least one item where the request carries items.
  if (!KindsFit(body.fields, args.values)) return kErrRequestArgs;
  int itemCount = 0;
  if (body.layout != L::kNone) {
    // The zero test comes first because the modulo below would otherwise divide by zero. The
    // modulo rejects a trailing partial item, for example five values for a two-slot item.
    if (itemSlots == 0 || args.items.empty() ||
        args.items.size() % static_cast<std::size_t>(itemSlots) != 0)
      return kErrRequestArgs;
    itemCount = static_cast<int>(args.items.size() / static_cast<std::size_t>(itemSlots));
    for (int k = 0; k < itemCount; ++k) {
      if (!KindsFit(body.item, args.items.subspan(static_cast<std::size_t>(k * itemSlots),
                                                  static_cast<std::size_t>(itemSlots))))
        return kErrRequestArgs;
    }
  } else if (!args.items.empty()) {
    // Items given to a request that has no place for them are an error, not silently dropped.
    return kErrRequestArgs;
  }
  const int packets = PacketCount(body.layout, itemCount);

  // Every packet is built before anything is registered, so a value that
  // does not fit fails the whole request instead of sending a cut packet.
  // The sequence number is written into the headers once it is known.
  CPacketWriter w;
  wire.clear();
  wire.reserve(static_cast<std::size_t>(packets));
  for (int k = 0; k < packets; ++k) {
    // One writer serves every packet, so it has to be emptied before each one.
    w.Reset();
    if (!PutBody(w, body, ctx, args.values, PacketItems(body, args.items, itemSlots, k), itemSlots,
                 k + 1 < packets))
      return kErrPacketFull;
    // The header comes after the body because it carries the body length. The sequence number is 0
    // for now and is filled in by PutSeqNo.
    w.SetHeader(body.op, 0, w.BodyLen());
    int len = 0;
    const char* data = w.GetPacket(len);
    // Copies the bytes into a string of their own, since the writer is reused for the next packet.
    wire.emplace_back(data, static_cast<std::size_t>(len));
  }
  return 0;
}

// A non-zero nErr means nothing was registered or sent. A refusal by the send function leaves nErr
// at 0 and shows only in nSendResult, so callers need to look at both.
RequestResult SendRequest(const RequestBody& body, const RequestContext& ctx,
                          const RequestArgs& args, CRequestTable& table, const SendFn& send) {
  RequestResult res;
  std::vector<std::string> wire;
  res.nErr = BuildRequestPackets(body, ctx, args, wire);
  if (res.nErr != 0) return res;
  const int packets = static_cast<int>(wire.size());
  const std::uint16_t seq = Register(body, args, packets, table);
  res.nSeqNo = seq;
  // All packets of a request carry the same number. Stamping is finished before the first send, so
  // the sending loop only reads the packets. An unregistered request gets 000.
  for (std::string& packet : wire) PutSeqNo(packet.data(), seq);
  for (const std::string& packet : wire) {
    // Calling an empty std::function would throw, so a missing send function is treated as a
    // refusal with -1.
    const int sent = send ? send(packet.data(), static_cast<int>(packet.size())) : -1;
    // Keeps the first failure but does not stop: the remaining packets are still offered, and a
    // later success does not clear the result.
    if (sent != 0 && res.nSendResult == 0) res.nSendResult = sent;
    ++res.nPackets;
  }
  return res;
}

// Reads only notify and requestId from args, and only where the row says kGiven; the values and
// items are not compared with the packet, so matching them is up to the caller.
RequestResult SendBuiltPacket(const RequestBody& body, const RequestArgs& args,
                              std::span<char> packet, CRequestTable& table, const SendFn& send) {
  RequestResult res;
  if (PacketCount(body.layout, 1) != 1 || packet.size() < static_cast<std::size_t>(kHeaderLen) ||
      packet.size() > static_cast<std::size_t>(kHeaderLen + kMaxSendBody)) {
    res.nErr = kErrRequestArgs;
    return res;
  }
  // Registration comes before the send for the same reason as in SendRequest: an answer must find
  // its entry already counted.
  res.nSeqNo = Register(body, args, 1, table);
  // Writes into the caller's buffer. Digits left from an earlier send are replaced, also with 000
  // for an unregistered request, so the same buffer can be used again for the next call.
  PutSeqNo(packet.data(), res.nSeqNo);
  const int sent = send ? send(packet.data(), static_cast<int>(packet.size())) : -1;
  if (sent != 0) res.nSendResult = sent;
  res.nPackets = 1;
  return res;
}

}  // namespace vonaril
