// The dispatcher's side of the session engine: framing into messages, the
// request tables, the session's response handlers and its events.
#include <cstring>

#include "platform/base/codepage.h"
#include "platform/base/ini.h"
#include "platform/base/text_trim.h"
#include "protocol/codes.h"
#include "protocol/seen_time.h"
#include "session/client_login.h"
#include "session/zav_adi_session.h"

namespace vonaril {

namespace {

// One count for the whole process, shared by all sessions in it. RaiseEvent raises it before use,
// so the first heartbeat reports 1.
std::atomic<int> gHeartbeats{0};

// The notification table's one entry.
constexpr std::uint16_t kNotifySeq = 1;

int SubResult(int nResult) { return nResult == -1 ? kSubResultNone : nResult; }

// A code without a name goes out as its decimal number, so 7 gives "7".
std::string PriceCodeText(int code) {
  switch (code) {
    case 1:
      return "FREE";
    case 2:
      return "BASI";
    case 3:
      return "SMS";
    default:
      return std::to_string(code);
  }
}

// Cuts to the field and always ends it with a 0: a field of 5 chars takes at most 4 bytes of text.
template <std::size_t N>
void CopyText(char (&dst)[N], const std::string& src) {
  std::size_t n = std::min(src.size(), N - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = 0;
}

bool IsLoginChainOp(int op) {
  return op == OP_PARTNER_AUTH || op == OP_LOGIN || op == OP_USERPOS_LIST;
}

bool IsUsingPhoneOp(int op) {
  return op == OP_USERPOS_SEL || op == OP_MACADDR_CHECK || op == OP_PUBLICIP_GET ||
         op == OP_LOCALIP_SET;
}

}  // namespace

int CZavAdiSession::HeartbeatCount() { return gHeartbeats.load(); }

// Feeds one packet to the connection's parser and dispatches each message it completes. A packet
// may hold several messages or only part of one. The parser belongs to the connection, so a part
// carries over to the next packet.
void CZavAdiSession::OnDispatch(CGatewayConnection& c, const std::string& packet) {
  // Names the connection that handlers and events stop when a message ends the session. It is set
  // only for the length of this call.
  dispatching_ = &c;
  CPacketParser& parser = c.Parser();
  const char* data = packet.data();
  int left = static_cast<int>(packet.size());
  // Running is asked again for each message, because an event may have stopped the connection; the
  // rest of the packet is then dropped.
  while (left > 0 && c.Running()) {
    int used = 0;
    int rc = parser.Feed(data, left, used);
    data += used;
    left -= used;
    if (rc == kFeedBroken) {
      ConnectionLost(c, kStateReadFailed, kBrokenStreamDetail);
      break;
    }
    // The bytes ran out inside a message. Leaving without Reset lets the next packet continue it.
    if (rc != kFeedMessage) break;
    PacketHeader h = parser.Header();
    if (debug_.bPacketLog) LogTextCuts(h.nOpCode, parser.MessageBody());
    DispatchMessage(c, h, parser.Result());
    // Comes after the handlers and events, which still use the record obtained from the parser.
    parser.Reset(h.nOpCode);
  }
  dispatching_ = nullptr;
}

// A gateway text longer than its field is kept cut to the field: the log
// says which and by how much.
void CZavAdiSession::LogTextCuts(int op, std::string_view body) {
  for (const TextCut& cut : FindTextCuts(op, body)) {
    std::string note = "cut " + std::string(TagName(cut.tag)) + " (" + cut.field;
    // Row 0 means that the field is in no row. A cut in row 2 from 40 to 31 bytes ends in "row 2):
    // 40 bytes, kept 31".
    if (cut.row > 0) note += ", row " + std::to_string(cut.row);
    note += "): " + std::to_string(cut.length) + " bytes, kept " + std::to_string(cut.kept);
    packetLog_.Note(debug_.logFile, op, note);
  }
}

// Takes one complete message to its handlers and its event. A sequence number other than 0 marks
// the answer to a request in the table; 0 marks something the gateway sent by itself. Messages of
// a connection that is no longer the current one are dropped.
void CZavAdiSession::DispatchMessage(CGatewayConnection& c, const PacketHeader& h, void* record) {
  if (!IsCurrent(c)) return;
  const int op = h.nOpCode;
  const auto seq = static_cast<std::uint16_t>(h.nSeqNo);
  if (seq != 0) {
    // Stored before the pending count is released, so the part that completes a multi-item answer
    // is already in the gathered list when the entry is taken.
    requests_.StoreResult(seq, op, record);
    // While the count is still 1 or more, the request stays in the table and neither handlers nor
    // events run for this part.
    if (requests_.ReleasePending(seq) >= 1) return;
    std::unique_ptr<RequestEntry> entry = requests_.Take(seq);
    if (!entry) return;
    // Overrides go in before the handlers, which therefore act on the changed values. Multi-item
    // answers are left as they came.
    if (!IsMultiItemOp(op) && PacketDebugOn(debugPath_))
      ApplyDebugOverrides(op, record, debugPath_);
    // The message only points to the entry and its gathered list; the local entry owns both until
    // the event has returned.
    DispatchedMessage m{op, seq, IsMultiItemOp(op) ? const_cast<void*>(entry->pResult) : record,
                        entry.get()};
    RunHandlers(m);
    // The handlers decide this: a step that sent the next request of its chain clears bNotify, and
    // the host hears nothing yet.
    if (entry->bNotify) {
      entry->nEventRequestId = entry->nRequestId;
      RaiseEvent(m);
    }
    return;
  }
  // A server notice or a heartbeat: the notification entry takes it.
  notifications_.StoreResult(kNotifySeq, op, record);
  RequestEntry notice;
  notice.nSeqNo = kNotifySeq;
  notice.bNotify = 1;
  notice.nRespOpCode = op;
  notice.pResult = record;
  if (IsMultiItemOp(op)) {
    // The list moves into the local notice, which must stay in place while pResult points into it.
    notice.gathered = notifications_.TakeGathered(kNotifySeq);
    notice.pResult = &notice.gathered;
  }
  // Sequence number 0 also keeps RunHandlers from taking a pushed activation message as a step of
  // the using-phone chain.
  DispatchedMessage m{op, 0, const_cast<void*>(notice.pResult), &notice};
  RunHandlers(m);
  // A pushed login step that the chain took on (its handler sent the next
  // request) reports nothing, as its answer would not: EventLogin with that
  // step's operation would read as a refusal and close the connection.
  if (IsLoginChainOp(op) && !notice.bNotify) return;
  RaiseEvent(m);
}

// The session's own handler runs first, so the feature hook sees the updated session state and has
// the last word on bNotify.
void CZavAdiSession::RunHandlers(DispatchedMessage& m) {
  switch (m.op) {
    case OP_PARTNER_AUTH:
      OnPartnerAuth(m);
      break;
    case OP_LOGIN:
      OnLogin(m);
      break;
    case OP_USERPOS_LIST:
      OnUserPosList(m);
      break;
    case OP_RELOGIN:
      OnRelogin(m);
      break;
    case OP_LOGOUT_NOTI:
      OnLogoutNoti(m);
      break;
    default:
      if (IsUsingPhoneOp(m.op) && m.seqNo && m.entry->nRequestId == kRequestIdUsingPhone)
        OnUsingPhoneStep(m);
      break;
  }
  if (features_.handle) features_.handle(m);
}

// Picks the event by operation. Operations that belong to neither the login chain, the session nor
// the activation go to the feature hook.
void CZavAdiSession::RaiseEvent(const DispatchedMessage& m) {
  if (IsLoginChainOp(m.op)) {
    RaiseLogin(m);
    return;
  }
  switch (m.op) {
    case OP_HEARTBEAT:
      callbacks_.Event_HeartBeat(password_, ++gHeartbeats);
      return;
    case OP_LOGOUT:
      callbacks_.Event_Logout(password_, RecordResult(m.record));
      // Stops only after the host has been told; the same order holds for the logout notice below.
      StopConnection(dispatching_);
      return;
    case OP_LOGOUT_NOTI: {
      const auto* r = RecordAs<LogoutNotiRecord>(m.op, m.record);
      std::string reason = r ? r->szReason : "";
      // The notice of a login from another place is replaced by a text that names a forced login
      // with the same account. Both sides are compared as ANSI bytes, with blanks around the
      // received text ignored.
      if (plat::Trim(reason, plat::kSpaceTabCrLf) ==
          plat::Utf8ToAnsi("다른 위치에서 로그인하여 로그아웃 되었습니다.")) {
        reason = plat::Utf8ToAnsi(
            "현재 로그인한 계정(동일 비밀번호)으로 다른 곳에서 '강제로그인'하여 로그아웃 "
            "되었습니다.");
      }
      callbacks_.Event_LogoutNoti(password_, reason);
      StopConnection(dispatching_);
      return;
    }
    default:
      break;
  }
  // Every identity check, public-address and local-address answer reports to
  // EventSetUsingPhone, pushed ones too; a position select only under the
  // activation's request id (others are call configuration's).
  if (IsUsingPhoneOp(m.op) &&
      (m.op != OP_USERPOS_SEL || m.entry->nRequestId == kRequestIdUsingPhone)) {
    RaiseSetUsingPhone(m);
    return;
  }
  if (features_.raise) features_.raise(m, password_);
}

// ---- Login chain -----------------------------------------------------------

void CZavAdiSession::OnPartnerAuth(DispatchedMessage& m) {
  // Set first, so that every early return below reports the failed step. Only the path that sends
  // the login clears it.
  m.entry->bNotify = 1;
  fPartner_ = false;
  auto* r = static_cast<PartnerAuthRecord*>(m.record);
  if (!RecordAs<PartnerAuthRecord>(m.op, m.record) || r->nResult != 0) return;
  const std::string result = r->szPartnerResult;
  // Both codes let the login go on; any other one ends the chain here.
  if (result != "0000" && result != "0001") return;
  fPartner_ = true;
  // "0000" with option 11 is turned into a refusal by rewriting the record, from which RaiseLogin
  // takes its texts. nResult in the record stays 0, so the event carries the partner operation,
  // sub-result 0 and "-901", and the connection is then closed.
  if (result == "0000" && Credentials().nConnectOpt == kConnectOptFixedPort) {
    // A partner in regular status must use the spread of ports.
    fPartner_ = false;
    CopyText(r->szPartnerResult, "-901");
    CopyText(r->szPartnerDescription,
             plat::Utf8ToAnsi("라이브러리 연동 인증이 정식 인증 상태임으로 Login() 함수 호출 시 "
                              "12를 사용해야 합니다."));
    return;
  }
  m.entry->bNotify = 0;
  SendLoginRequest(*m.entry);
}

void CZavAdiSession::SendLoginRequest(RequestEntry& /*partnerEntry*/) {
  const LoginParams p = Credentials();
  const std::string localIp = options_.localIp();
  std::string secret = p.loginPassword;
  // These two ID types first exchange the password for a token, which then takes its place in the
  // login request. The exchange runs on the dispatcher thread, so no further message is handled
  // until it returns.
  if (p.nLoginIDType == 0 || p.nLoginIDType == 3) {
    ClientLoginRequest req;
    req.serviceHost = options_.settings.serviceHost;
    req.port = options_.settings.clientLoginPort;
    req.caFile = options_.settings.clientLoginCaFile;
    req.idType = p.nLoginIDType;
    req.loginId = p.loginId;
    req.password = p.loginPassword;
    req.timeoutMs = static_cast<long>(options_.timings.clientLoginTimeout.count());
    ClientLoginResult cl = RunClientLogin(req);
    if (cl.nErr != 0) {
      // Raised directly, because OnPartnerAuth has already cleared bNotify. The detail code
      // travels in the partner result text, and no login request is sent.
      callbacks_.Event_Login(password_, 1, cl.nErr, std::to_string(cl.nDetail), "", {});
      return;
    }
    secret = cl.token;
  }
  sender_.SendLogin(p.loginId, secret, p.nLoginIDType, p.bForceLoginOpt != 0, localIp);
}

void CZavAdiSession::OnLogin(DispatchedMessage& m) {
  m.entry->bNotify = 1;
  const auto* r = RecordAs<LoginRecord>(m.op, m.record);
  if (!r || r->nResult != 0) return;
  fLoggedIn_ = true;
  SetLoginState(kStateLoggedIn, 0);
  std::string sessionId;
  {
    std::lock_guard<std::mutex> lock(dataMu_);
    // Must be read before the index is reset: OnUserPosList uses it to find the same phone in the
    // new list. 0 stands for no phone.
    previousPosition_ =
        currentIndex_ >= 0 ? phones_[static_cast<std::size_t>(currentIndex_)].nPosition : 0;
    currentIndex_ = -1;
    loginResult_ = *r;
    sessionId = loginResult_.szSessionId;
  }
  m.entry->bNotify = 0;
  // The id was copied under the lock, so sending does not hold it.
  sender_.SendUserPosList({sessionId, 0});
}

void CZavAdiSession::OnUserPosList(DispatchedMessage& m) {
  // Stays set on success as well: the phone list ends the login chain, and its event reports the
  // login.
  m.entry->bNotify = 1;
  const auto* r = RecordAs<UserPosListRecord>(m.op, m.record);
  if (!r || r->nResult != 0) return;
  bool lostCurrent = false;
  {
    std::lock_guard<std::mutex> lock(dataMu_);
    // The phone to keep: the current one (a list the gateway pushes while a
    // phone is in use), else the one in use before this login.
    const int keep = currentIndex_ >= 0 ? phones_[static_cast<std::size_t>(currentIndex_)].nPosition
                                        : previousPosition_;
    lostCurrent = currentIndex_ >= 0;
    // Positions, not indexes, identify a phone across lists. With position 5 in use at index 1, a
    // new list of 5 and 8 moves the index to 0; a list with only 8 leaves it at -1.
    phones_ = r->rows;
    currentIndex_ = -1;
    for (std::size_t i = 0; i < phones_.size(); ++i) {
      if (keep != 0 && phones_[i].nPosition == keep) {
        currentIndex_ = static_cast<int>(i);
        lostCurrent = false;
        break;
      }
    }
  }
  // A phone in use that the new list no longer holds is no longer active.
  if (lostCurrent) ClearActivationFlags();
  if (Credentials().bAutoReloginOpt) StartKeepAlive();
}

// nResult names the step that ended the chain and is 0 only for a phone list that succeeded. The
// record's own result goes out as the sub-result, and any other nResult closes the connection
// after the event.
void CZavAdiSession::RaiseLogin(const DispatchedMessage& m) {
  const int result = RecordResult(m.record);
  int nResult = m.op == OP_PARTNER_AUTH ? OP_PARTNER_AUTH : m.op;
  std::string partnerResult, partnerMsg;
  std::span<const UserPosRow> phones;
  if (const auto* pa = RecordAs<PartnerAuthRecord>(m.op, m.record)) {
    partnerResult = pa->szPartnerResult;
    partnerMsg = pa->szPartnerDescription;
  }
  const auto* list = RecordAs<UserPosListRecord>(m.op, m.record);
  if (m.op == OP_USERPOS_LIST && result == 0 && list) {
    nResult = 0;
    // Borrowed from the record, so the rows are valid only during the callback.
    phones = list->rows;
  }
  callbacks_.Event_Login(password_, nResult, SubResult(result), partnerResult, partnerMsg, phones);
  if (nResult != 0) StopConnection(dispatching_);
}

// ---- Relogin and logout notice -----------------------------------------------

void CZavAdiSession::OnRelogin(DispatchedMessage& m) {
  const auto* r = RecordAs<ReloginRecord>(m.op, m.record);
  // Only "0000" keeps the connection here; "0001", which passes in OnPartnerAuth, closes it.
  if (!r || r->nResult != 0 || std::strcmp(r->szPartnerResult, "0000") != 0) {
    StopConnection(dispatching_);
    return;
  }
  bool hasPhone;
  {
    std::lock_guard<std::mutex> lock(dataMu_);
    // An answer with an empty session id leaves the earlier id in use.
    if (r->szSessionId[0]) CopyText(loginResult_.szSessionId, r->szSessionId);
    hasPhone = currentIndex_ >= 0;
  }
  fPartner_ = true;
  fLoggedIn_ = true;
  // A phone chosen before the relogin counts as activated again, without repeating the steps of
  // OnUsingPhoneStep.
  if (hasPhone) {
    fPhoneSelected_ = true;
    fIdentity_ = true;
    fPublicIp_ = true;
    fLocalIp_ = true;
  }
  SetLoginState(kStateLoggedIn, 1);
}

// Updates the state only; RaiseEvent reports the reason and stops the connection afterwards,
// whatever the result.
void CZavAdiSession::OnLogoutNoti(DispatchedMessage& m) {
  if (RecordResult(m.record) == 0) {
    fPartner_ = false;
    fLoggedIn_ = false;
    SetLoginState(kStateLoggedOut, 2);
  }
}

// ---- Using-phone activation ----------------------------------------------------

void CZavAdiSession::OnUsingPhoneStep(DispatchedMessage& m) {
  // Each answer sends the next request: position select, identity check, public address, local
  // address. A step that goes on clears bNotify, so the host gets one event, at the end or at the
  // step that failed.
  m.entry->bNotify = 1;
  const int result = RecordResult(m.record);
  if (result != 0) return;
  Context ctx = RequestCtx();
  switch (m.op) {
    case OP_USERPOS_SEL: {
      const auto* r = RecordAs<UserPosSelRecord>(m.op, m.record);
      bool found = false;
      {
        std::lock_guard<std::mutex> lock(dataMu_);
        currentIndex_ = -1;
        for (std::size_t i = 0; r && i < phones_.size(); ++i) {
          if (phones_[i].nPosition == r->nPosition) {
            currentIndex_ = static_cast<int>(i);
            found = true;
            break;
          }
        }
      }
      // A position outside the phone list leaves nothing to activate: the
      // chain ends here, with no phone selected.
      if (!found) return;
      fPhoneSelected_ = true;
      // Taken again because the selected phone has just changed; the earlier context belongs to
      // the previous selection.
      ctx = RequestCtx();
      m.entry->bNotify = 0;
      sender_.SendPartnerMemberSet(ctx.ctx(), PartnerCode());
      // The answer to this request continues the chain; the member request before it carries no
      // activation id.
      sender_.SendMacAddrCheck(ctx.ctx(), kRequestIdUsingPhone, options_.identityList());
      return;
    }
    case OP_MACADDR_CHECK: {
      auto* r = RecordAs<MacAddrCheckRecord>(m.op, m.record);
      if (r && r->nMacAuthResult != 0) {
        // The request itself succeeded with result 0, so the refusal is written into the record
        // for the event to report as its sub-result.
        r->nResult = kMacAuthRefused;
        return;
      }
      fIdentity_ = true;
      m.entry->bNotify = 0;
      sender_.SendPublicIpGet(ctx.ctx(), kRequestIdUsingPhone);
      return;
    }
    case OP_PUBLICIP_GET: {
      const auto* r = RecordAs<PublicIpRecord>(m.op, m.record);
      fPublicIp_ = true;
      std::string pub = r ? r->szIpAddr : "";
      std::string local = options_.localIp();
      {
        std::lock_guard<std::mutex> lock(dataMu_);
        publicIp_ = pub;
        localIp_ = local;
      }
      m.entry->bNotify = 0;
      sender_.SendLocalIpSet(ctx.ctx(), kRequestIdUsingPhone, pub, local);
      return;
    }
    case OP_LOCALIP_SET:
      fLocalIp_ = true;
      // Runs before the final event, since bNotify is still set and the event follows the
      // handlers.
      RecoverMissedNotices();
      return;
    default:
      return;
  }
}

// Asks for calls of every listed phone, but for messages of the selected one only. A phone without
// a stored time is skipped, as there is no point to start from.
void CZavAdiSession::RecoverMissedNotices() {
  const Context ctx = RequestCtx();
  for (const UserPosRow& phone : PhoneList()) {
    std::string since;
    if (LoadSeenTime(kSeenKindCall, phone.nPosition, since) != kSeenOk) continue;
    sender_.SendCallLogList({ctx.sessionId, phone.nPosition}, since);
  }
  std::string lastSms;
  if (ctx.positionCode != 0 && LoadSeenTime(kSeenKindSms, ctx.positionCode, lastSms) == kSeenOk) {
    sender_.SendClientReady(ctx.ctx(), lastSms);
  }
}

void CZavAdiSession::RaiseSetUsingPhone(const DispatchedMessage& m) {
  const int result = RecordResult(m.record);
  // 0 means the whole activation is done, so only a successful local address step gives it. A
  // successful public address answer that is reported carries its own operation with sub-result 0.
  const int nResult = (m.op == OP_LOCALIP_SET && result == 0) ? 0 : m.op;
  std::optional<UserPosRow> cur = CurrentPhone();
  // Without a selected phone, as after a position outside the list, the event still goes out with
  // empty texts and zeros.
  if (!cur) {
    callbacks_.Event_SetUsingPhone(password_, nResult, SubResult(result), "", "", 0, 0, 0, 0);
    return;
  }
  callbacks_.Event_SetUsingPhone(password_, nResult, SubResult(result), cur->szPhone,
                                 PriceCodeText(cur->nPriceCode), cur->nSmsCnt,
                                 cur->bInternationalCall, cur->bUseCarrier, cur->bPermitCid);
}

}  // namespace vonaril
