// CSmsFeature: the members, on the host's thread.
#include <cstdlib>

#include "features/member_ids.h"
#include "features/member_table.h"
#include "features/service_page.h"
#include "features/sms.h"
#include "features/sms_boxes.h"
#include "features/sms_errors.h"
#include "features/sms_feature.h"
#include "features/sms_text.h"
#include "features/validation.h"
#include "platform/base/clock.h"
#include "platform/ui/browser.h"
#include "session/identity.h"
#include "session/zav_adi_session.h"

namespace vonaril {
namespace {

constexpr int kMaxRecipients = 100000;
constexpr int kMaxReserveRecipients = 200;
constexpr int kMaxMessages = 100000;
constexpr int kPhoneOwnerRid = 33;
constexpr int kPhoneOwnerSid = 0;  // the page's sid parameter: no value is known, 0 is sent
constexpr int kPhoneOwnerWidth = 500;
constexpr int kPhoneOwnerHeight = 500;

// A request that was refused before sending or not handed over: its code.
int SendFailure(const RequestResult& r) { return r.nErr != 0 ? r.nErr : r.nSendResult; }

}  // namespace

std::string PhoneOwnerPageUrl(const std::string& serviceHost, int entryId, int positionCode,
                              const std::string& sessionId) {
  return ServicePageUrl(serviceHost, kPhoneOwnerRid, entryId, positionCode, sessionId,
                        kPhoneOwnerSid);
}

// The staging member first: a host calls it once per recipient.
const MemberEntry<CSmsFeature> CSmsFeature::kMembers[] = {
    {member_ids::SMS_Send_CalleePhone_Add, &CSmsFeature::CalleeAdd},
    {member_ids::SMS_LimitSendCnt_GetInfo, &CSmsFeature::LimitSendCnt},
    {member_ids::SMS_FreeCnt_GetInfo, &CSmsFeature::FreeCnt},
    {member_ids::SMS_ShortMsgCnt_GetInfo, &CSmsFeature::ShortMsgCnt},
    {member_ids::GetData_SMSShortMsgCntGetInfo, &CSmsFeature::ShortMsgSegment},
    {member_ids::SMS_SetSendMode, &CSmsFeature::SetSendMode},
    {member_ids::SMS_GetSendMode, &CSmsFeature::GetSendMode},
    {member_ids::SMS_Send, &CSmsFeature::Send},
    {member_ids::SMS_Reserve, &CSmsFeature::Reserve},
    {member_ids::OpenURL_AuthenticatePhoneOwner, &CSmsFeature::PhoneOwnerPage},
};

std::unique_ptr<CFeature> MakeSmsFeature(FeatureServices& services) {
  return std::make_unique<CSmsFeature>(services);
}

CSmsFeature::CSmsFeature(FeatureServices& services) : services_(services) {}

CSmsFeature::~CSmsFeature() { Stop(); }

void CSmsFeature::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
  }
  runner_.Stop();
}

bool CSmsFeature::Call(const FeatureCall& call, MethodResult& out) {
  if (CallMember(*this, kMembers, call, out)) return true;
  const std::string_view name = call.name;
  if (const SmsBoxDef* box = FindSmsBoxByMember(name)) {
    if (name == box->listMember)
      out = BoxList(call);
    else if (name == box->addMember)
      out = DeleteAdd(call);
    else
      out = Delete(call);
    return true;
  }
  return false;
}

bool CSmsFeature::StagedCount(StagingList list, int& count) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (list == kListSmsSendCallee) {
    count = static_cast<int>(broadcast_ ? recipients_.size() : individual_.size());
    return true;
  }
  if (const SmsBoxDef* box = FindSmsBoxByStaging(list)) {
    count = static_cast<int>(deletes_[box->box].size());
    return true;
  }
  return false;
}

bool CSmsFeature::ClearStaging(StagingList list) {
  std::lock_guard<std::mutex> lock(mu_);
  if (list == kListSmsSendCallee) {
    if (broadcast_)
      recipients_.Clear();
    else
      individual_.clear();
    return true;
  }
  if (const SmsBoxDef* box = FindSmsBoxByStaging(list)) {
    deletes_[box->box].clear();
    return true;
  }
  return false;
}

// ---- Limits, segments and mode ----------------------------------------------

MethodResult CSmsFeature::LimitSendCnt(const FeatureCall&) {
  const CZavAdiSession::Context ctx = services_.engine.RequestCtx();
  const RequestResult r =
      services_.engine.Sender().SendSmsCheck(ctx.ctx(), true, kReqSmsLimit, 0, "GNR", "");
  if (const int code = SendFailure(r)) return {kErrSmsLimitNotSent, code};
  return {};
}

MethodResult CSmsFeature::FreeCnt(const FeatureCall&) {
  const CZavAdiSession::Context ctx = services_.engine.RequestCtx();
  services_.engine.Sender().SendSmsFreeCountCheck(ctx.ctx());
  return {};
}

MethodResult CSmsFeature::ShortMsgCnt(const FeatureCall& c) {
  if (c.args.empty() || !c.args[0].text) return {kErrInvalidArgument, 1};
  const std::vector<std::string> parts = SplitShortMessages(*c.args[0].text);
  std::lock_guard<std::mutex> lock(mu_);
  for (std::size_t i = 0; i < segments_.size(); ++i)
    segments_[i] = i < parts.size() ? parts[i] : std::string();
  return {static_cast<int>(parts.size()), 0};
}

MethodResult CSmsFeature::ShortMsgSegment(const FeatureCall& c) {
  const int row = c.Number(0);
  std::lock_guard<std::mutex> lock(mu_);
  MethodResult r;
  if (row >= 0 && row < static_cast<int>(segments_.size()))
    r.text = segments_[static_cast<std::size_t>(row)];
  return r;
}

MethodResult CSmsFeature::SetSendMode(const FeatureCall& c) {
  std::lock_guard<std::mutex> lock(mu_);
  broadcast_ = c.Number(0) != 0;
  return {};
}

MethodResult CSmsFeature::GetSendMode(const FeatureCall&) {
  std::lock_guard<std::mutex> lock(mu_);
  return {kOk, broadcast_ ? 1 : 0};
}

// ---- Staging and sending ---------------------------------------------------------

MethodResult CSmsFeature::CalleeAdd(const FeatureCall& c) {
  RecipientDigits digits;
  if (!digits.Parse(c.args.empty() || !c.args[0].text ? std::string_view() : *c.args[0].text))
    return {kErrInvalidArgument, 1};
  const std::string_view phone = digits.Digits();
  if (phone.substr(0, 2) == "00") return {kErrSmsInternational, 1};
  const std::optional<std::string>& given = c.Text(1);
  const std::string_view text = given ? std::string_view(*given) : std::string_view();
  std::lock_guard<std::mutex> lock(mu_);
  if (broadcast_) {
    if (!text.empty()) return {kErrInvalidArgument, 2};
    if (recipients_.size() >= static_cast<std::size_t>(kMaxRecipients))
      return {kErrListFull, kMaxRecipients};
    recipients_.Add(phone);
    return {};
  }
  if (individual_.size() >= static_cast<std::size_t>(kMaxMessages))
    return {kErrListFull, kMaxMessages};
  if (text.empty() || text.size() > static_cast<std::size_t>(kSmsMaxTextBytes))
    return {kErrInvalidArgument, 2};
  for (std::string& part : SplitShortMessages(text))
    individual_.push_back({++nextIndividualId_, std::string(phone), std::move(part), false});
  return {};
}

SmsHeader CSmsFeature::MakeHeader(bool reservation, const std::string& reserveTime) {
  SmsHeader h;
  CZavAdiSession& e = services_.engine;
  const std::optional<UserPosRow> phone = e.CurrentPhone();
  h.position = phone ? phone->nPosition : 0;
  h.sendPhone = phone ? phone->szPhone : "";
  h.replyPhone = h.sendPhone;
  h.publicIp = e.PublicIp();
  h.localIp = e.LocalIp();
  if (!identities_) identities_ = BuildIdentityList();
  h.identities = *identities_;
  h.save = true;
  h.smsType = reservation ? "RSV" : "";
  h.reserveTime = reserveTime;
  return h;
}

std::unique_ptr<SmsBatch> CSmsFeature::TakeIndividual(SmsHeader header) {
  auto b = std::make_unique<SmsBatch>();
  b->broadcast = false;
  b->header = std::move(header);
  for (Staged& s : individual_) {
    if (s.sent) continue;
    s.sent = true;
    SmsItem it;
    it.id = s.id;
    it.text = static_cast<std::uint32_t>(b->texts.size());
    it.first = static_cast<std::uint32_t>(b->recipients.size());
    it.count = 1;
    it.from = b->recipients.End();
    b->texts.push_back(s.text);
    b->recipients.Add(s.phone);
    it.to = b->recipients.End();
    b->items.push_back(std::move(it));
  }
  return b;
}

MethodResult CSmsFeature::StartChain(ChainPtr chain, int notSentErr) {
  const CZavAdiSession::Context ctx = services_.engine.RequestCtx();
  const SmsBatch& b = *chain->batch;
  const bool rsvType = chain->reservation && b.broadcast;
  const int id = chain->reservation ? kReqSmsReserveCheck : kReqSmsSendCheck;
  const RequestResult r = services_.engine.Sender().SendSmsCheck(
      ctx.ctx(), false, id, b.MessageCount(), rsvType ? "RSV" : "GNR", b.header.reserveTime);
  if (const int code = SendFailure(r)) {
    EndChain(chain);
    return {notSentErr, code};
  }
  chains_[r.nSeqNo] = chain;
  return {b.MessageCount(), 0};
}

MethodResult CSmsFeature::Send(const FeatureCall& c) {
  const std::string text = c.Text(0).value_or(std::string());
  std::lock_guard<std::mutex> lock(mu_);
  auto chain = std::make_shared<Chain>();
  if (!broadcast_) {
    if (!text.empty()) return {kErrInvalidArgument, 2};
    chain->batch = TakeIndividual(MakeHeader(false, ""));
  } else {
    if (text.empty() || text.size() > static_cast<std::size_t>(kSmsMaxTextBytes))
      return {kErrInvalidArgument, 2};
    const int n = static_cast<int>(recipients_.size());
    if (n < 1 || n > kMaxRecipients) return {kErrListCount, n};
    chain->batch = MakeBroadcastBatch(MakeHeader(false, ""), SplitShortMessages(text), recipients_);
  }
  if (chain->batch->MessageCount() == 0) return {kErrSmsNothingToSend, 0};
  return StartChain(std::move(chain), kErrSmsCheckNotSent);
}

MethodResult CSmsFeature::Reserve(const FeatureCall& c) {
  const std::string text = c.Text(0).value_or(std::string());
  std::string when;
  SYSTEMTIME now;
  GetLocalTime(&now);
  const bool timeOk =
      ValidatePhone(c.args.size() > 1 ? c.args[1].text : std::nullopt, 12, 12, true, when) &&
      std::atoi(when.substr(0, 4).c_str()) >= now.wYear && ValidateDateTime(when + "00000") == 0 &&
      when <= ReserveDeadline(now, 40);
  if (!timeOk) return {kErrInvalidArgument, 2};
  const std::string reserveTime = when + "00000000";
  std::lock_guard<std::mutex> lock(mu_);
  auto chain = std::make_shared<Chain>();
  chain->reservation = true;
  if (broadcast_) {
    if (text.empty() || text.size() > static_cast<std::size_t>(kSmsMaxTextBytes))
      return {kErrInvalidArgument, 1};
    const int n = static_cast<int>(recipients_.size());
    if (n < 1 || n > kMaxReserveRecipients) return {kErrListCount, n};
    chain->batch =
        MakeBroadcastBatch(MakeHeader(true, reserveTime), SplitShortMessages(text), recipients_);
  } else {
    if (!text.empty()) return {kErrInvalidArgument, 2};
    chain->batch = TakeIndividual(MakeHeader(true, reserveTime));
  }
  if (chain->batch->MessageCount() == 0) return {kErrSmsNothingToReserve, 0};
  return StartChain(std::move(chain), kErrSmsReserveCheckNotSent);
}

void CSmsFeature::EndChain(const ChainPtr& chain) {
  const SmsBatch& b = *chain->batch;
  if (b.broadcast) return;
  for (const SmsItem& it : b.items) {
    if (it.sent) continue;
    for (Staged& s : individual_)
      if (s.id == it.id) s.sent = false;
  }
}

// ---- The phone-owner page ------------------------------------------------------

MethodResult CSmsFeature::PhoneOwnerPage(const FeatureCall&) {
  CZavAdiSession& e = services_.engine;
  const std::optional<UserPosRow> phone = e.CurrentPhone();
  const int position = phone ? phone->nPosition : 0;
  int cachedPosition;
  std::string link;
  {
    std::lock_guard<std::mutex> lock(mu_);
    cachedPosition = cache_.position;
    link = cache_.urlLink;
  }
  std::string url;
  if (!link.empty()) {
    if (!plat::ui::IsPageAddress(link)) return {kErrSmsPhoneOwnerPage, 0};
    url = link;
  } else {
    const LoginRecord login = e.LoginResult();
    url = PhoneOwnerPageUrl(services_.serviceHost, login.nEntryId, position, login.szSessionId);
  }
  MethodResult r;
  if (cachedPosition != position) r.err = kErrSmsPhoneOwnerPage;
  if (!services_.openPage || !services_.openPage(url, kPhoneOwnerWidth, kPhoneOwnerHeight))
    r.err = kErrSmsPhoneOwnerPage;
  return r;
}

// ---- Boxes ---------------------------------------------------------------------------

MethodResult CSmsFeature::BoxList(const FeatureCall& c) {
  const SmsBoxDef* box = FindSmsBoxByMember(c.name);
  const int start = c.Number(0), count = c.Number(1);
  if (start <= 0) return {kErrInvalidArgument, 1};
  if (count < 1 || count > kSmsMaxPageItems) return {kErrInvalidArgument, 2};
  const CZavAdiSession::Context ctx = services_.engine.RequestCtx();
  CRequestSender& s = services_.engine.Sender();
  switch (box->box) {
    case kSmsSentBox:
      s.SendSmsSendPageList(ctx.ctx(), start, count);
      break;
    case kSmsReserveBox:
      s.SendSmsReservePageList(ctx.ctx(), start, count);
      break;
    case kSmsRecvBox:
      s.SendSmsRecvPageList(ctx.ctx(), start, count);
      break;
  }
  return {};
}

MethodResult CSmsFeature::DeleteAdd(const FeatureCall& c) {
  const SmsBoxDef* box = FindSmsBoxByMember(c.name);
  const int id = c.Number(0);
  DeleteEntry entry{id, {}};
  if (box->box == kSmsReserveBox) {
    if (id <= 0) return {kErrInvalidArgument, 1};
    if (!ValidatePhone(c.args.size() > 1 ? c.args[1].text : std::nullopt, 8, 30, true, entry.phone))
      return {kErrInvalidArgument, 2};
  } else if (id <= 0) {
    return {kErrInvalidArgument, 0};
  }
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<DeleteEntry>& list = deletes_[box->box];
  if (list.size() >= static_cast<std::size_t>(kSmsMaxDeletes))
    return {kErrListFull, kSmsMaxDeletes};
  list.push_back(std::move(entry));
  return {};
}

MethodResult CSmsFeature::Delete(const FeatureCall& c) {
  const SmsBoxDef* box = FindSmsBoxByMember(c.name);
  std::vector<DeleteEntry> list;
  {
    std::lock_guard<std::mutex> lock(mu_);
    list = deletes_[box->box];
  }
  const int n = static_cast<int>(list.size());
  if (n < 1 || n > kSmsMaxDeletes) return {kErrListCount, n};
  const CZavAdiSession::Context ctx = services_.engine.RequestCtx();
  CRequestSender& s = services_.engine.Sender();
  if (box->box == kSmsReserveBox) {
    std::vector<ReserveSmsDelItem> items;
    for (const DeleteEntry& d : list) items.push_back({d.id, d.phone});
    s.SendSmsReserveDel(ctx.ctx(), items);
  } else {
    std::vector<int> ids;
    for (const DeleteEntry& d : list) ids.push_back(d.id);
    if (box->box == kSmsSentBox)
      s.SendSmsSendDel(ctx.ctx(), ids);
    else
      s.SendSmsRecvDel(ctx.ctx(), ids);
  }
  return {};
}

}  // namespace vonaril
