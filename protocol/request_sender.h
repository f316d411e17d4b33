// CRequestSender: typed, named entry points for every gateway request.
//
// Each method fills the argument slots of its request's table entry
// (request_bodies.h) and runs SendRequest; the byte layout lives only in the
// table. Values with several fields of the same type come as small structs
// with named members, so a caller cannot swap two of them by position.
//
// The sender borrows the request table (owned by the session engine, which
// must outlive the sender) and owns a copy of the send function. It keeps no
// other state: any thread that may call the request table may call it, as
// long as the send function may be called from that thread too.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/request_bodies.h"

namespace vonaril {

// Request ids of OP_USERPOS_SEL: who selects the position.
enum class UserPosSelPurpose : int {
  kUsingPhoneActivation = 101000001,
  kCallConfiguration = 102000001,
};

// TAG_USER_STATUS values of OP_CALLSTATE_SET.
inline constexpr int kUserStatusNormal = 1;
inline constexpr int kUserStatusAbsent = 2;
inline constexpr int kUserStatusReject = 5;

// TAG_FWD_PHONE_CODE values of OP_CALLCONFIG_FWDPHONE_MOD.
inline constexpr int kFwdPhoneCall = 1;
inline constexpr int kFwdPhoneSms = 100;

// The nine values of OP_CALLCONFIG_MOD, always sent together.
struct CallConfigValues {
  int logoutAct = 0;
  int busyAct = 0;
  int absnAct = 0;
  int awayAct = 0;
  int awayActInfo = 0;
  bool useNoAnswerAct = false;
  int noAnswerAct = 0;
  int noAnswerTime = 0;
  bool noAnswerSmsNoti = false;
};

// The announcement texts of OP_TTS_MENT_SET (the "away" one is always empty).
struct TtsMents {
  std::string_view absence, vacation, businessTrip, outWork, meeting, workEnd, logout, busy, barr;
};

// The using phone's settings that OP_USERPOS_MOD sends back.
struct UserPosSettings {
  bool useCivilUrl = false;
  std::string_view civilities;
  std::string_view urlCivil;
  bool callLogServerSave = false;
  bool permitCid = false;
  bool sendSmsSave = false;
};

struct BarrPhoneItem {
  std::string_view phone;
  std::string_view memo;
};

struct ReserveSmsDelItem {
  int reserveSmsId = 0;
  std::string_view recvPhone;
};

// Everything of OP_CLICKTOSMS_BULK_SEND but the recipients.
struct SmsBulkBatch {
  std::string_view sendPhone, replyPhone, message, publicIp, localIp, macAddr;
  bool smsSave = true;
  std::string_view smsType;
  int batchNo = 0;
};

// Everything of OP_CLICKTOSMS_RESERVE but the recipients.
struct SmsReservation {
  std::string_view replyPhone, message, reserveTime;
  bool smsSave = true;
  std::string_view smsType, publicIp, localIp, macAddr;
};

// Everything of a voice message but the recipients. Record sends no contents
// and no examples; TTS sends no examples.
struct VoiceMsgContent {
  std::string_view sendPhone, userName, title;
  std::string_view content1, content2, content3;
  std::string_view example1, example2, example3, example4, example5;
  bool isReserve = false;
  std::string_view reserveTime;
};

class CRequestSender {
 public:
  CRequestSender(CRequestTable& table, SendFn send) : table_(table), send_(std::move(send)) {}

  // The generic entry, for tools: any table entry with raw arguments.
  RequestResult Send(const RequestBody& body, const RequestContext& ctx, const RequestArgs& args);
  // A packet built by the caller with the bytes the entry would build
  // (SendBuiltPacket): registered, counted and handed over.
  RequestResult SendBuilt(const RequestBody& body, const RequestArgs& args, std::span<char> packet);

  // Session.
  RequestResult SendPartnerAuth(int requestId, std::string_view partnerCode,
                                std::string_view partnerPassword, std::string_view macAddr);
  RequestResult SendLogin(std::string_view userId, std::string_view password, int idType,
                          bool forced, std::string_view localIp);
  RequestResult SendUserPosList(const RequestContext& ctx);
  // position is the one being selected; it replaces ctx.positionCode.
  RequestResult SendUserPosSel(const RequestContext& ctx, int position, UserPosSelPurpose purpose);
  RequestResult SendMacAddrCheck(const RequestContext& ctx, int requestId,
                                 std::string_view macAddr);
  RequestResult SendPublicIpGet(const RequestContext& ctx, int requestId);
  RequestResult SendLocalIpSet(const RequestContext& ctx, int requestId, std::string_view publicIp,
                               std::string_view localIp);
  RequestResult SendPartnerMemberSet(const RequestContext& ctx, std::string_view partnerCode);
  RequestResult SendRelogin(const RequestContext& ctx, int entryId);
  RequestResult SendLogout(const RequestContext& ctx, std::string_view appUid,
                           std::string_view appSid, std::string_view appKey);
  RequestResult SendCallLogList(const RequestContext& ctx, std::string_view updateTime);
  // Not registered; sequence number 000.
  RequestResult SendClientReady(const RequestContext& ctx, std::string_view lastSmsTime);
  RequestResult SendHeartbeatReply();

  // Call configuration.
  RequestResult SendCallStateSet(const RequestContext& ctx, int requestId, int userStatus);
  RequestResult SendFwdPhoneList(const RequestContext& ctx);
  RequestResult SendFwdPhoneMod(const RequestContext& ctx, int requestId, int fwdPhoneCode,
                                std::string_view fwdPhone, bool useFwd);
  RequestResult SendCallConfigList(const RequestContext& ctx, bool notify, int requestId);
  RequestResult SendCallConfigMod(const RequestContext& ctx, bool notify, int requestId,
                                  const CallConfigValues& v);
  RequestResult SendBarrPhoneList(const RequestContext& ctx);
  RequestResult SendBarrPhoneAdd(const RequestContext& ctx, std::span<const BarrPhoneItem> phones);
  RequestResult SendBarrPhoneDel(const RequestContext& ctx, std::span<const std::string> phones);
  RequestResult SendTtsMentGet(const RequestContext& ctx);
  RequestResult SendTtsMentSet(const RequestContext& ctx, const TtsMents& m);
  RequestResult SendUserPosMod(const RequestContext& ctx, int requestId, const UserPosSettings& s);

  // Calls and multi-party calls.
  RequestResult SendClickToCall(const RequestContext& ctx, std::string_view sendPhone,
                                std::string_view recvPhone, std::string_view ldPrefix,
                                bool inAddress);
  RequestResult SendConfCall(const RequestContext& ctx, std::string_view sendPhone,
                             std::span<const std::string> members);
  RequestResult SendConfMemberAdd(const RequestContext& ctx, int conferenceId,
                                  std::string_view recvPhone, std::string_view sendPhone);
  RequestResult SendConfOut(const RequestContext& ctx, int conferenceId, std::string_view phone,
                            std::string_view sendPhone);

  // SMS.
  RequestResult SendSmsCheck(const RequestContext& ctx, bool notify, int requestId, int smsCnt,
                             std::string_view smsType, std::string_view reserveTime);
  RequestResult SendSmsBulkCheck(const RequestContext& ctx, bool notify, int requestId, int smsCnt);
  RequestResult SendSmsBulkSend(const RequestContext& ctx, int requestId, const SmsBulkBatch& b,
                                std::span<const std::string> recipients);
  // The one packet SendSmsBulkSend would send, with sequence digits 000;
  // nothing is registered or sent. 0 or the nErr SendSmsBulkSend would give.
  static int BuildSmsBulkSend(const RequestContext& ctx, const SmsBulkBatch& b,
                              std::span<const std::string> recipients, std::string& packet);
  RequestResult SendSmsReserve(const RequestContext& ctx, int requestId, const SmsReservation& r,
                               std::span<const std::string> recipients);
  RequestResult SendSmsFreeCountCheck(const RequestContext& ctx);
  RequestResult SendSmsSendPageList(const RequestContext& ctx, int startIndex, int itemCount);
  RequestResult SendSmsRecvPageList(const RequestContext& ctx, int startIndex, int itemCount);
  RequestResult SendSmsReservePageList(const RequestContext& ctx, int startIndex, int itemCount);
  RequestResult SendSmsSendDel(const RequestContext& ctx, std::span<const int> sendSmsIds);
  RequestResult SendSmsReserveDel(const RequestContext& ctx,
                                  std::span<const ReserveSmsDelItem> items);
  RequestResult SendSmsRecvDel(const RequestContext& ctx, std::span<const int> recvSmsIds);

  // Voice box.
  RequestResult SendVmsList(const RequestContext& ctx, int requestId, std::string_view updateTime);
  RequestResult SendVmsDel(const RequestContext& ctx, std::span<const std::string> sendTimes);

  // Voice messages.
  RequestResult SendVoiceMsgCheck(const RequestContext& ctx, bool notify, int requestId,
                                  int recipientCount);
  RequestResult SendVoiceMsgTts(const RequestContext& ctx, int requestId, const VoiceMsgContent& m,
                                std::span<const std::string> recipients);
  RequestResult SendVoiceMsgRecord(const RequestContext& ctx, int requestId,
                                   const VoiceMsgContent& m,
                                   std::span<const std::string> recipients);
  RequestResult SendVoiceMsgPoll(const RequestContext& ctx, int requestId, const VoiceMsgContent& m,
                                 std::span<const std::string> recipients);
  RequestResult SendVoiceMsgList(const RequestContext& ctx, int requestId,
                                 std::string_view updateTime);
  RequestResult SendVoiceMsgDel(const RequestContext& ctx, std::span<const int> voiceMsgIds);
  RequestResult SendTtsPreListening(const RequestContext& ctx, std::string_view ttsMsg);

 private:
  RequestResult Run(int op, const RequestContext& ctx, std::initializer_list<Arg> values,
                    int notify = 0, int requestId = 0, std::span<const Arg> items = {});
  RequestResult RunValues(int op, const RequestContext& ctx, std::span<const Arg> values,
                          int notify, int requestId, std::span<const Arg> items);

  CRequestTable& table_;
  SendFn send_;
};

}  // namespace vonaril
