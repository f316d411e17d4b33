/*
 * Puts the typed parameters of each request into the order its table entry expects and passes them
 * to the packet engine. The typed methods name an op code and list their values, then go through
 * Run or RunValues, which find the entry and call SendRequest. The entry decides how the packet
 * looks, even whether session and position are in it, so the lists here must match it in number,
 * order and kind. Recipients and things to delete travel as items in one flat list.
 * BuildSmsBulkSend and SendBuilt form a second path, for building a packet first and sending it
 * later.
 */
#include "protocol/request_sender.h"

#include <array>

#include "protocol/codes.h"

namespace vonaril {
namespace {

// One argument for each text. An empty list is passed on as it is, and the engine refuses it where
// items are needed: a voice message without recipients gives kErrRequestArgs.
std::vector<Arg> TextItems(std::span<const std::string> texts) {
  return std::vector<Arg>(texts.begin(), texts.end());
}

// The ids become number arguments, not texts, because the engine checks the kind: the text "7" is
// refused where a number belongs.
std::vector<Arg> IntItems(std::span<const int> ids) {
  return std::vector<Arg>(ids.begin(), ids.end());
}

// The values of OP_CLICKTOSMS_BULK_SEND in the order of its table entry.
std::array<Arg, 9> BulkSendValues(const SmsBulkBatch& b) {
  // The kind check cannot tell one text from another, so two exchanged phones would go out under
  // each other's tags. A reservation sends many of the same fields in another order; its list
  // cannot be shared with this one.
  return {b.sendPhone, b.replyPhone, b.message, b.publicIp, b.localIp,
          b.macAddr,   b.smsSave,    b.smsType, b.batchNo};
}

}  // namespace

// For callers that hold an entry and arguments of their own. Nothing is checked here; the engine
// compares the arguments with the entry and answers a wrong number or kind with kErrRequestArgs
// before anything is sent.
RequestResult CRequestSender::Send(const RequestBody& body, const RequestContext& ctx,
                                   const RequestArgs& args) {
  return SendRequest(body, ctx, args, table_, send_);
}

// Sends a packet that already has its header and body. The bytes are writable because the request
// number is filled in on the way out: a header of 4090000016 leaves as 4090020016 if the next
// number is 2. The request id for the table entry comes from args.
RequestResult CRequestSender::SendBuilt(const RequestBody& body, const RequestArgs& args,
                                        std::span<char> packet) {
  return SendBuiltPacket(body, args, packet, table_, send_);
}

// The braced values at the call sites are temporaries that live until the calling statement ends,
// and so are many of the item vectors. The spans made from them are good for the length of the
// call and must not be stored.
RequestResult CRequestSender::Run(int op, const RequestContext& ctx,
                                  std::initializer_list<Arg> values, int notify, int requestId,
                                  std::span<const Arg> items) {
  return RunValues(op, ctx, std::span<const Arg>(values.begin(), values.size()), notify, requestId,
                   items);
}

// The shared last step of the typed methods. It is separate from Run for values that already sit
// in an array, as in the bulk send.
RequestResult CRequestSender::RunValues(int op, const RequestContext& ctx,
                                        std::span<const Arg> values, int notify, int requestId,
                                        std::span<const Arg> items) {
  const RequestBody* body = FindRequestBody(op);
  // An op code without an entry is reported like bad arguments, before a number is taken or
  // anything is sent.
  if (body == nullptr) return {kErrRequestArgs, 0, 0, 0};
  RequestArgs args;
  // The entry can overrule this: SendLocalIpSet passes 0, and the request is still registered with
  // notify 1.
  args.notify = notify;
  args.requestId = requestId;
  args.values = values;
  args.items = items;
  return SendRequest(*body, ctx, args, table_, send_);
}

// --- Session ----------------------------------------------------------------

RequestResult CRequestSender::SendPartnerAuth(int requestId, std::string_view partnerCode,
                                              std::string_view partnerPassword,
                                              std::string_view macAddr) {
  // There is no session yet, hence the empty context; the body starts directly with the partner
  // code.
  return Run(OP_PARTNER_AUTH, {}, {partnerCode, partnerPassword, macAddr}, 0, requestId);
}

RequestResult CRequestSender::SendLogin(std::string_view userId, std::string_view password,
                                        int idType, bool forced, std::string_view localIp) {
  // Five values, but six fields on the wire: the packet version at the end does not come from
  // here.
  return Run(OP_LOGIN, {}, {userId, password, idType, forced, localIp});
}

RequestResult CRequestSender::SendUserPosList(const RequestContext& ctx) {
  // The position in the context is not sent for this request. The body is the session field alone,
  // 16 bytes instead of 23.
  return Run(OP_USERPOS_LIST, ctx, {});
}

RequestResult CRequestSender::SendUserPosSel(const RequestContext& ctx, int position,
                                             UserPosSelPurpose purpose) {
  // Works on a copy: the position being selected replaces the current one in this packet, while
  // the caller's context keeps its own.
  RequestContext selected = ctx;
  selected.positionCode = position;
  // The purpose is not sent. It is stored as the request id, where it can be read back from the
  // table entry.
  return Run(OP_USERPOS_SEL, selected, {}, 0, static_cast<int>(purpose));
}

RequestResult CRequestSender::SendMacAddrCheck(const RequestContext& ctx, int requestId,
                                               std::string_view macAddr) {
  return Run(OP_MACADDR_CHECK, ctx, {macAddr}, 0, requestId);
}

RequestResult CRequestSender::SendPublicIpGet(const RequestContext& ctx, int requestId) {
  return Run(OP_PUBLICIP_GET, ctx, {}, 0, requestId);
}

RequestResult CRequestSender::SendLocalIpSet(const RequestContext& ctx, int requestId,
                                             std::string_view publicIp, std::string_view localIp) {
  return Run(OP_LOCALIP_SET, ctx, {publicIp, localIp}, 0, requestId);
}

RequestResult CRequestSender::SendPartnerMemberSet(const RequestContext& ctx,
                                                   std::string_view partnerCode) {
  return Run(OP_PARTNER_MEMBER_SET, ctx, {partnerCode});
}

RequestResult CRequestSender::SendRelogin(const RequestContext& ctx, int entryId) {
  return Run(OP_RELOGIN, ctx, {entryId});
}

RequestResult CRequestSender::SendLogout(const RequestContext& ctx, std::string_view appUid,
                                         std::string_view appSid, std::string_view appKey) {
  return Run(OP_LOGOUT, ctx, {appUid, appSid, appKey});
}

RequestResult CRequestSender::SendCallLogList(const RequestContext& ctx,
                                              std::string_view updateTime) {
  return Run(OP_CALLLOG_LIST, ctx, {updateTime});
}

RequestResult CRequestSender::SendClientReady(const RequestContext& ctx,
                                              std::string_view lastSmsTime) {
  // Goes out under number 000 and leaves no entry, so nSeqNo is 0 in the result even when the send
  // succeeds.
  return Run(OP_CLIENT_READY, ctx, {lastSmsTime});
}

// With neither session nor values the packet is a bare header of length 0000. It is not registered
// either.
RequestResult CRequestSender::SendHeartbeatReply() { return Run(OP_HEARTBEAT, {}, {}); }

// --- Call configuration -----------------------------------------------------

RequestResult CRequestSender::SendCallStateSet(const RequestContext& ctx, int requestId,
                                               int userStatus) {
  return Run(OP_CALLSTATE_SET, ctx, {userStatus}, 0, requestId);
}

RequestResult CRequestSender::SendFwdPhoneList(const RequestContext& ctx) {
  return Run(OP_CALLCONFIG_FWDPHONE_LIST, ctx, {});
}

RequestResult CRequestSender::SendFwdPhoneMod(const RequestContext& ctx, int requestId,
                                              int fwdPhoneCode, std::string_view fwdPhone,
                                              bool useFwd) {
  return Run(OP_CALLCONFIG_FWDPHONE_MOD, ctx, {fwdPhoneCode, fwdPhone, useFwd}, 0, requestId);
}

RequestResult CRequestSender::SendCallConfigList(const RequestContext& ctx, bool notify,
                                                 int requestId) {
  return Run(OP_CALLCONFIG_LIST, ctx, {}, notify ? 1 : 0, requestId);
}

RequestResult CRequestSender::SendCallConfigMod(const RequestContext& ctx, bool notify,
                                                int requestId, const CallConfigValues& v) {
  // Seven of the nine values are numbers, and the kind check cannot tell them apart, so their
  // order here is what puts them under the right tags. noAnswerAct goes to field 171 and
  // noAnswerTime after it to 170.
  return Run(OP_CALLCONFIG_MOD, ctx,
             {v.logoutAct, v.busyAct, v.absnAct, v.awayAct, v.awayActInfo, v.useNoAnswerAct,
              v.noAnswerAct, v.noAnswerTime, v.noAnswerSmsNoti},
             notify ? 1 : 0, requestId);
}

RequestResult CRequestSender::SendBarrPhoneList(const RequestContext& ctx) {
  return Run(OP_CALLCONFIG_BARRPHONE_LIST, ctx, {});
}

RequestResult CRequestSender::SendBarrPhoneAdd(const RequestContext& ctx,
                                               std::span<const BarrPhoneItem> phones) {
  std::vector<Arg> items;
  items.reserve(phones.size() * 2);
  // Phone and memo have to alternate, as the engine cuts the flat list into items of two. An empty
  // memo is added as well; without it the next phone would slip into its place. Each pair becomes
  // a packet of its own under one request number.
  for (const BarrPhoneItem& p : phones) {
    items.emplace_back(p.phone);
    items.emplace_back(p.memo);
  }
  return Run(OP_CALLCONFIG_BARRPHONE_ADD, ctx, {}, 0, 0, items);
}

RequestResult CRequestSender::SendBarrPhoneDel(const RequestContext& ctx,
                                               std::span<const std::string> phones) {
  // The temporary vector lasts until Run has returned, which is as long as the items are needed.
  return Run(OP_CALLCONFIG_BARRPHONE_DEL, ctx, {}, 0, 0, TextItems(phones));
}

RequestResult CRequestSender::SendTtsMentGet(const RequestContext& ctx) {
  return Run(OP_TTS_MENT_GET, ctx, {});
}

RequestResult CRequestSender::SendTtsMentSet(const RequestContext& ctx, const TtsMents& m) {
  // Nine texts for ten fields: the entry itself writes an empty field 220 between workEnd in 219
  // and logout in 221, so no value for it belongs in this list.
  return Run(OP_TTS_MENT_SET, ctx,
             {m.absence, m.vacation, m.businessTrip, m.outWork, m.meeting, m.workEnd, m.logout,
              m.busy, m.barr});
}

RequestResult CRequestSender::SendUserPosMod(const RequestContext& ctx, int requestId,
                                             const UserPosSettings& s) {
  // The six settings go out together whether they changed or not, so the caller has to fill in the
  // whole struct.
  return Run(
      OP_USERPOS_MOD, ctx,
      {s.useCivilUrl, s.civilities, s.urlCivil, s.callLogServerSave, s.permitCid, s.sendSmsSave}, 0,
      requestId);
}

// --- Calls ------------------------------------------------------------------

RequestResult CRequestSender::SendClickToCall(const RequestContext& ctx, std::string_view sendPhone,
                                              std::string_view recvPhone, std::string_view ldPrefix,
                                              bool inAddress) {
  // An empty prefix is passed on and becomes a field of length 000. The flags 081 and 082 are also
  // on the wire, but are not set from here.
  return Run(OP_CLICKTOCALL, ctx, {sendPhone, recvPhone, ldPrefix, inAddress});
}

RequestResult CRequestSender::SendConfCall(const RequestContext& ctx, std::string_view sendPhone,
                                           std::span<const std::string> members) {
  // The members stay together in one packet behind their count. Two members with eleven-digit
  // numbers make 74 + 2 * 24 = 122 bytes.
  return Run(OP_CLICKTOCONFCALL, ctx, {sendPhone}, 0, 0, TextItems(members));
}

// recvPhone comes before sendPhone, the reverse of SendClickToCall. Both are string views, so a
// call with the two exchanged compiles and also passes the kind check.
RequestResult CRequestSender::SendConfMemberAdd(const RequestContext& ctx, int conferenceId,
                                                std::string_view recvPhone,
                                                std::string_view sendPhone) {
  return Run(OP_CLICKTOCONFCALL_MEMBER_ADD, ctx, {conferenceId, recvPhone, sendPhone});
}

RequestResult CRequestSender::SendConfOut(const RequestContext& ctx, int conferenceId,
                                          std::string_view phone, std::string_view sendPhone) {
  // The phone goes out as field 004 here, not as the 008 used for adding a member.
  return Run(OP_CLICKTOCONFCALL_OUT, ctx, {conferenceId, phone, sendPhone});
}

// --- SMS --------------------------------------------------------------------

RequestResult CRequestSender::SendSmsCheck(const RequestContext& ctx, bool notify, int requestId,
                                           int smsCnt, std::string_view smsType,
                                           std::string_view reserveTime) {
  // The time may have any length, as it is brought to twenty characters before sending: an empty
  // one becomes twenty zeros, seventeen digits get three zeros added, and a longer one is cut.
  return Run(OP_CLICKTOSMS_CHECK, ctx, {smsCnt, smsType, reserveTime}, notify ? 1 : 0, requestId);
}

RequestResult CRequestSender::SendSmsBulkCheck(const RequestContext& ctx, bool notify,
                                               int requestId, int smsCnt) {
  return Run(OP_CLICKTOSMS_BULK_CHECK, ctx, {smsCnt}, notify ? 1 : 0, requestId);
}

RequestResult CRequestSender::SendSmsBulkSend(const RequestContext& ctx, int requestId,
                                              const SmsBulkBatch& b,
                                              std::span<const std::string> recipients) {
  const std::array<Arg, 9> values = BulkSendValues(b);
  // These recipients are not spread over several packets. A list that does not fit, such as 600
  // numbers of eleven digits, is refused whole with kErrPacketFull, so the caller has to cut long
  // lists into batches.
  return RunValues(OP_CLICKTOSMS_BULK_SEND, ctx, values, 0, requestId, TextItems(recipients));
}

// Builds the bulk packet without sending it. The request table is not involved, so no number is
// taken and nothing is registered until the packet is given to SendBuilt, which is also where the
// request id comes in. Returns 0 or the engine's error; on an error packet keeps its old contents.
int CRequestSender::BuildSmsBulkSend(const RequestContext& ctx, const SmsBulkBatch& b,
                                     std::span<const std::string> recipients, std::string& packet) {
  const std::array<Arg, 9> values = BulkSendValues(b);
  // Named, like values above, because args refers to both lists until the packets are built.
  const std::vector<Arg> items = TextItems(recipients);
  RequestArgs args;
  args.values = values;
  args.items = items;
  std::vector<std::string> wire;
  const int err = BuildRequestPackets(*FindRequestBody(OP_CLICKTOSMS_BULK_SEND), ctx, args, wire);
  if (err != 0) return err;
  // A bulk send is built as a single packet, so the first one is the whole request.
  packet = std::move(wire.front());
  return 0;
}

RequestResult CRequestSender::SendSmsReserve(const RequestContext& ctx, int requestId,
                                             const SmsReservation& r,
                                             std::span<const std::string> recipients) {
  // The list starts with the reply phone and has no sending phone. The save flag and the type come
  // before the addresses, while in a bulk batch they follow them.
  return Run(OP_CLICKTOSMS_RESERVE, ctx,
             {r.replyPhone, r.message, r.reserveTime, r.smsSave, r.smsType, r.publicIp, r.localIp,
              r.macAddr},
             0, requestId, TextItems(recipients));
}

RequestResult CRequestSender::SendSmsFreeCountCheck(const RequestContext& ctx) {
  return Run(OP_CLICKTOSMS_FREE_COUNT_CHECK, ctx, {});
}

RequestResult CRequestSender::SendSmsSendPageList(const RequestContext& ctx, int startIndex,
                                                  int itemCount) {
  // Numbers are written without padding: a start index of 1 takes 7 bytes and one of 21 takes 8,
  // so the body length changes from page to page.
  return Run(OP_CLICKTOSMS_SENDSMS_PAGE_LIST, ctx, {startIndex, itemCount});
}

RequestResult CRequestSender::SendSmsRecvPageList(const RequestContext& ctx, int startIndex,
                                                  int itemCount) {
  return Run(OP_CLICKTOSMS_RECVSMS_PAGE_LIST, ctx, {startIndex, itemCount});
}

RequestResult CRequestSender::SendSmsReservePageList(const RequestContext& ctx, int startIndex,
                                                     int itemCount) {
  return Run(OP_CLICKTOSMS_RESERVESMS_PAGE_LIST, ctx, {startIndex, itemCount});
}

RequestResult CRequestSender::SendSmsSendDel(const RequestContext& ctx,
                                             std::span<const int> sendSmsIds) {
  // Each id gets its own packet, all under one request number. The request is finished only when
  // the last of them has been answered.
  return Run(OP_CLICKTOSMS_SENDSMS_DEL, ctx, {}, 0, 0, IntItems(sendSmsIds));
}

RequestResult CRequestSender::SendSmsReserveDel(const RequestContext& ctx,
                                                std::span<const ReserveSmsDelItem> items) {
  std::vector<Arg> args;
  args.reserve(items.size() * 2);
  for (const ReserveSmsDelItem& it : items) {
    // Number first, then text. The engine checks the kinds within each pair and refuses the
    // request if a text stands where the id belongs.
    args.emplace_back(it.reserveSmsId);
    args.emplace_back(it.recvPhone);
  }
  return Run(OP_CLICKTOSMS_RESERVESMS_DEL, ctx, {}, 0, 0, args);
}

RequestResult CRequestSender::SendSmsRecvDel(const RequestContext& ctx,
                                             std::span<const int> recvSmsIds) {
  return Run(OP_CLICKTOSMS_RECVSMS_DEL, ctx, {}, 0, 0, IntItems(recvSmsIds));
}

// --- Voice box --------------------------------------------------------------

RequestResult CRequestSender::SendVmsList(const RequestContext& ctx, int requestId,
                                          std::string_view updateTime) {
  return Run(OP_VMS_LIST, ctx, {updateTime}, 0, requestId);
}

RequestResult CRequestSender::SendVmsDel(const RequestContext& ctx,
                                         std::span<const std::string> sendTimes) {
  // Three times give three packets and a pending count of 3 under one number. The count is
  // complete before the first packet leaves, since an answer may come back while the others are
  // still waiting to be sent.
  return Run(OP_VMS_DEL, ctx, {}, 0, 0, TextItems(sendTimes));
}

// --- Voice messages ---------------------------------------------------------

RequestResult CRequestSender::SendVoiceMsgCheck(const RequestContext& ctx, bool notify,
                                                int requestId, int recipientCount) {
  return Run(OP_VOICEMSG_CHECK, ctx, {recipientCount}, notify ? 1 : 0, requestId);
}

RequestResult CRequestSender::SendVoiceMsgTts(const RequestContext& ctx, int requestId,
                                              const VoiceMsgContent& m,
                                              std::span<const std::string> recipients) {
  // Sends the contents but not the examples: whatever m holds in example1 to example5 is left out
  // without an error.
  return Run(OP_VOICEMSG_TTS, ctx,
             {m.sendPhone, m.userName, m.title, m.content1, m.content2, m.content3, m.isReserve,
              m.reserveTime},
             0, requestId, TextItems(recipients));
}

RequestResult CRequestSender::SendVoiceMsgRecord(const RequestContext& ctx, int requestId,
                                                 const VoiceMsgContent& m,
                                                 std::span<const std::string> recipients) {
  // Contents and examples in m are not sent. Recipients go thirty to a packet, each packet
  // repeating these five values: 61 recipients give 30, 30 and 1, with continuation marks 1, 1 and
  // 0.
  return Run(OP_VOICEMSG_RECORD, ctx,
             {m.sendPhone, m.userName, m.title, m.isReserve, m.reserveTime}, 0, requestId,
             TextItems(recipients));
}

RequestResult CRequestSender::SendVoiceMsgPoll(const RequestContext& ctx, int requestId,
                                               const VoiceMsgContent& m,
                                               std::span<const std::string> recipients) {
  // Thirteen values. Unset contents and examples are passed as empty texts instead of being
  // skipped, so that isReserve and reserveTime keep their places at the end.
  return Run(OP_VOICEMSG_POLL, ctx,
             {m.sendPhone, m.userName, m.title, m.content1, m.content2, m.content3, m.example1,
              m.example2, m.example3, m.example4, m.example5, m.isReserve, m.reserveTime},
             0, requestId, TextItems(recipients));
}

RequestResult CRequestSender::SendVoiceMsgList(const RequestContext& ctx, int requestId,
                                               std::string_view updateTime) {
  return Run(OP_VOICEMSG_LIST, ctx, {updateTime}, 0, requestId);
}

RequestResult CRequestSender::SendVoiceMsgDel(const RequestContext& ctx,
                                              std::span<const int> voiceMsgIds) {
  // An empty list of ids is refused with kErrRequestArgs, and nothing is sent or registered.
  return Run(OP_VOICEMSG_DEL, ctx, {}, 0, 0, IntItems(voiceMsgIds));
}

RequestResult CRequestSender::SendTtsPreListening(const RequestContext& ctx,
                                                  std::string_view ttsMsg) {
  // The text is passed on unconverted, so it has to arrive in the encoding meant for the wire. Its
  // length is counted in bytes: three Hangul syllables in CP949 are 6. Above 999 bytes the request
  // is refused with kErrPacketFull; the text is not cut.
  return Run(OP_TTS_PRE_LISTENING, ctx, {ttsMsg});
}

}  // namespace vonaril
