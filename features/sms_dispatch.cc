// CSmsFeature: the chains, notices and events, on the dispatcher (and the
// pause runner for paused deliveries).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "features/gathered.h"
#include "features/member_ids.h"
#include "features/sms_boxes.h"
#include "features/sms_errors.h"
#include "features/sms_feature.h"
#include "protocol/codes.h"
#include "protocol/seen_time.h"
#include "session/zav_adi_session.h"

namespace vonaril {
namespace {

// Callback entries (dispatch IDs of the _Event_SMS_* members).
constexpr MemberId kEntryLimit = member_ids::_Event_SMS_LimitSendCnt_GetInfo;
constexpr MemberId kEntryFreeCount = member_ids::_Event_SMS_FreeCnt_GetInfo;
constexpr MemberId kEntrySend = member_ids::_Event_SMS_Send;
constexpr MemberId kEntryReserve = member_ids::_Event_SMS_Reserve;
constexpr MemberId kEntrySendResultNoti = member_ids::_Event_SMS_SendResult_Noti;
constexpr MemberId kEntryRecvNoti = member_ids::_Event_SMS_Recv_Noti;

constexpr auto kPauseNewSegment = std::chrono::milliseconds(2000);
constexpr auto kPauseSameNumber = std::chrono::milliseconds(100);

// TAG_RESULT as the events carry it: an answer without one gives -99901.
int Result(int nResult) { return nResult == -1 ? kErrNoResultCode : nResult; }

std::string First(const char* text, std::size_t n) { return std::string(text, strnlen(text, n)); }

const char* SendResultText(int code) {
  switch (code) {
    case 0:
      return "FAIL";
    case 1:
      return "SUCC";
    case 2:
      return "PROG";
    default:
      return "";
  }
}

// A reserve time of the reserve box as the host sees it: 12 characters get
// "00000", longer ones are cut to 17.
std::string BoxReserveTime(const char* t) {
  std::string s = t;
  if (s.size() == 12) return s + "00000";
  if (s.size() > 17) s.resize(17);
  return s;
}

bool IsChainOp(int op) {
  return op == OP_CLICKTOSMS_CHECK || op == OP_CLICKTOSMS_BULK_CHECK ||
         op == OP_CLICKTOSMS_BULK_SEND || op == OP_CLICKTOSMS_RESERVE;
}

}  // namespace

void CSmsFeature::Handle(DispatchedMessage& m) {
  due_.reset();
  if (m.seqNo == 0) {
    switch (m.op) {
      case OP_CLICKTOSMS_SEND_NOTI:
        return OnSendNoti(m);
      case OP_CLICKTOSMS_RECV_NOTI:
        return OnRecvNoti(m);
      case OP_CLICKTOSMS_RECVSMS_LIST:
        return OnOfflineList(m);
      default:
        return;
    }
  }
  if (!m.entry) return;
  if (IsChainOp(m.op)) {
    switch (m.op) {
      case OP_CLICKTOSMS_CHECK:
        return OnCheck(m);
      case OP_CLICKTOSMS_BULK_CHECK:
        return OnBulkCheck(m);
      case OP_CLICKTOSMS_BULK_SEND:
        return OnDelivery(m);
      default:
        return OnReserved(m);
    }
  }
  if (m.op == OP_CLICKTOSMS_FREE_COUNT_CHECK) return OnFreeCount(m);
  if (const SmsBoxDef* box = FindSmsBoxByOp(m.op)) {
    if (m.op == box->listOp)
      OnPageList(m);
    else
      OnDeleted(m);
  }
}

void CSmsFeature::Raise(const DispatchedMessage& m) {
  if (!due_ || due_->op != m.op || due_->seqNo != m.seqNo) return;
  DueEvent ev = std::move(*due_);
  due_.reset();
  services_.events.Raise(ev.event);
}

void CSmsFeature::Due(const DispatchedMessage& m, FeatureEvent ev) {
  due_ = DueEvent{m.op, m.seqNo, std::move(ev)};
}

CSmsFeature::ChainPtr CSmsFeature::TakeChain(int seqNo) {
  auto it = chains_.find(seqNo);
  if (it == chains_.end()) return nullptr;
  ChainPtr c = std::move(it->second);
  chains_.erase(it);
  return c;
}

void CSmsFeature::UpdateCache(const SmsCheckRecord* r) {
  cache_ = SmsCheckCache{};
  if (!r || r->nResult != 0) return;
  cache_.position = r->nPosition;
  cache_.checkResult = r->nCheckResult;
  cache_.sentThisMonth = r->nSentCntMonth;
  cache_.limitPerMonth = r->nSmsLimitCntPerMonth;
  cache_.limitPerDay = r->nSmsLimitCntPerDay;
  cache_.limitPer1Time = r->nSmsLimitCntPer1Time;
  cache_.message = r->szMessage;
  cache_.urlLink = r->szUrlLink;
  cache_.serverTime = r->szServerTime;
  cache_.smsType = r->szSmsType;
}

FeatureEvent CSmsFeature::ChainEvent(const Chain* chain, int op, int result, int checkResult,
                                     bool delivered, const SmsBulkSendRecord* delivery) const {
  const bool reservation = chain ? chain->reservation : op == OP_CLICKTOSMS_RESERVE;
  const int nResult = delivered ? 0 : op;
  const int count = delivered && chain ? chain->batch->MessageCount() : 0;
  const int sent = delivered && chain ? chain->batch->sentCount : 0;
  FeatureEvent ev;
  ev.entry = reservation ? kEntryReserve : kEntrySend;
  ev.args = {nResult,
             Result(result),
             count,
             sent,
             checkResult,
             cache_.sentThisMonth,
             cache_.limitPerMonth,
             cache_.limitPerDay,
             cache_.limitPer1Time,
             cache_.message};
  if (reservation) return ev;
  std::string sendTime, message;
  if (delivery) {
    sendTime = First(delivery->szSendTime, 20);
    message = delivery->szMessage;
    for (const SmsBulkSendRow& row : delivery->rows)
      ev.rows.push_back({row.nSendSmsId, std::string(row.szRecvPhone)});
  }
  ev.args.emplace_back(sendTime);
  ev.args.emplace_back(message);
  ev.args.emplace_back(static_cast<int>(ev.rows.size()));
  return ev;
}

// ---- Chains ------------------------------------------------------------------------

bool CSmsFeature::SendItem(const ChainPtr& chain) {
  SmsBatch& b = *chain->batch;
  SmsItem& item = b.items[chain->cursor];
  const CZavAdiSession::Context ctx = services_.engine.RequestCtx();
  const int id = chain->reservation ? kReqSmsReserveCheck + 1 + static_cast<int>(chain->cursor)
                                    : kReqSmsSendDelivery;
  const RequestResult r =
      SendSmsItem(services_.engine.Sender(), ctx.ctx(), id, b, item, chain->reservation);
  if (r.nErr != 0 || r.nSendResult != 0) return false;
  item.sent = true;
  chains_[r.nSeqNo] = chain;
  return true;
}

bool CSmsFeature::SendFirstItem(const ChainPtr& chain) {
  const SmsBatch& b = *chain->batch;
  if (b.items.empty() || b.items[0].sent) return false;
  chain->cursor = 0;
  return SendItem(chain);
}

void CSmsFeature::Continue(DispatchedMessage& m, const ChainPtr& chain, bool next, int result,
                           int check) {
  m.entry->bNotify = next ? 0 : 1;
  if (next) return;
  EndChain(chain);
  Due(m, ChainEvent(chain.get(), m.op, result, check, false, nullptr));
}

void CSmsFeature::Refused(DispatchedMessage& m, const ChainPtr& chain, int result,
                          const SmsBulkSendRecord* delivery) {
  chain->batch->items[chain->cursor].sent = false;
  EndChain(chain);
  Due(m, ChainEvent(chain.get(), m.op, result, 0, false, delivery));
}

void CSmsFeature::OnCheck(DispatchedMessage& m) {
  const int id = m.entry->nRequestId;
  if (id != kReqSmsLimit && id != kReqSmsSendCheck && id != kReqSmsReserveCheck) return;
  const auto* r = RecordAs<SmsCheckRecord>(m.op, m.record);
  const int result = r ? r->nResult : -1;
  const int check = r ? r->nCheckResult : 0;
  std::lock_guard<std::mutex> lock(mu_);
  UpdateCache(r);
  if (id == kReqSmsLimit) {
    m.entry->bNotify = 1;
    FeatureEvent ev;
    ev.entry = kEntryLimit;
    ev.args = {Result(result),       check,
               cache_.sentThisMonth, cache_.limitPerMonth,
               cache_.limitPerDay,   cache_.limitPer1Time};
    return Due(m, std::move(ev));
  }
  ChainPtr chain = TakeChain(m.seqNo);
  if (!chain) return;
  bool next = false;
  if (result == 0 && check == 0 && !stopped_) {
    SmsBatch& b = *chain->batch;
    if (!chain->reservation) {
      b.header.smsType = r->szSmsType;
      const CZavAdiSession::Context ctx = services_.engine.RequestCtx();
      const RequestResult rr = services_.engine.Sender().SendSmsBulkCheck(
          ctx.ctx(), false, kReqSmsSendBulkCheck, b.MessageCount());
      next = rr.nErr == 0 && rr.nSendResult == 0;
      if (next) chains_[rr.nSeqNo] = chain;
    } else {
      next = SendFirstItem(chain);
    }
  }
  Continue(m, chain, next, result, check);
}

void CSmsFeature::OnBulkCheck(DispatchedMessage& m) {
  if (m.entry->nRequestId != kReqSmsSendBulkCheck) return;
  const auto* r = RecordAs<CheckResultRecord>(m.op, m.record);
  const int result = r ? r->nResult : -1;
  const int check = r ? r->nCheckResult : 0;
  std::lock_guard<std::mutex> lock(mu_);
  ChainPtr chain = TakeChain(m.seqNo);
  if (!chain) return;
  Continue(m, chain, result == 0 && check == 0 && !stopped_ && SendFirstItem(chain), result, check);
}

void CSmsFeature::OnDelivery(DispatchedMessage& m) {
  if (m.entry->nRequestId != kReqSmsSendDelivery) return;
  const auto* r = RecordAs<SmsBulkSendRecord>(m.op, m.record);
  const int result = r ? r->nResult : -1;
  std::lock_guard<std::mutex> lock(mu_);
  ChainPtr chain = TakeChain(m.seqNo);
  m.entry->bNotify = 1;
  if (!chain) {
    Due(m, ChainEvent(nullptr, m.op, result, 0, false, r));
    return;
  }
  SmsBatch& b = *chain->batch;
  SmsItem& answered = b.items[chain->cursor];
  if (result != 0) return Refused(m, chain, result, r);
  // The ids go to the item the answer names; an answer naming none of the
  // batch's items is taken for the one just sent.
  SmsItem* named = &answered;
  if (r->nReqId != answered.id) {
    auto it = std::find_if(b.items.begin(), b.items.end(),
                           [&](const SmsItem& x) { return x.id == r->nReqId; });
    if (it != b.items.end()) named = &*it;
  }
  std::vector<std::pair<int, std::string_view>> ids;
  ids.reserve(r->rows.size());
  for (const SmsBulkSendRow& row : r->rows) ids.emplace_back(row.nSendSmsId, row.szRecvPhone);
  b.StoreIds(*named, ids);
  Due(m, ChainEvent(chain.get(), m.op, result, 0, true, r));

  const std::size_t nextIndex = chain->cursor + 1;
  if (nextIndex >= b.items.size() || b.items[nextIndex].sent || stopped_) return;
  const SmsItem& next = b.items[nextIndex];
  std::chrono::milliseconds pause{0};
  if (b.broadcast) {
    if (b.Text(next) != b.Text(answered)) pause = kPauseNewSegment;
  } else if (b.FirstRecipient(next) == b.FirstRecipient(answered)) {
    pause = kPauseSameNumber;
  }
  chain->cursor = nextIndex;
  if (pause.count() == 0) {
    if (!SendItem(chain)) EndChain(chain);
    return;
  }
  // The pause runs on the runner; the dispatcher goes on with other messages.
  const bool posted = runner_.Post(plat::SteadyNow() + pause, [this, chain] {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped_ || !SendItem(chain)) EndChain(chain);
  });
  if (!posted) EndChain(chain);
}

void CSmsFeature::OnReserved(DispatchedMessage& m) {
  const int id = m.entry->nRequestId;
  if (id <= kReqSmsReserveCheck) return;
  const auto* r = RecordAs<SmsReserveRecord>(m.op, m.record);
  const int result = r ? r->nResult : -1;
  std::lock_guard<std::mutex> lock(mu_);
  ChainPtr chain = TakeChain(m.seqNo);
  m.entry->bNotify = 1;
  if (!chain) {
    Due(m, ChainEvent(nullptr, m.op, result, 0, false, nullptr));
    return;
  }
  SmsBatch& b = *chain->batch;
  if (result != 0) return Refused(m, chain, result, nullptr);
  // Reserved: every item sent so far is marked done (id 1), so that the
  // event counts the messages reserved so far.
  for (SmsItem& it : b.items)
    if (it.sent) b.MarkDelivered(it, 1);
  Due(m, ChainEvent(chain.get(), m.op, result, 0, true, nullptr));
  const std::size_t nextIndex = chain->cursor + 1;
  if (nextIndex >= b.items.size() || b.items[nextIndex].sent || stopped_) return;
  chain->cursor = nextIndex;
  if (!SendItem(chain)) EndChain(chain);
}

// ---- Free count, boxes -------------------------------------------------------------

void CSmsFeature::OnFreeCount(const DispatchedMessage& m) {
  const auto* r = RecordAs<SmsFreeCountCheckRecord>(m.op, m.record);
  if (!r) return;
  const int counts[] = {r->nSmsFreeCount1, r->nSmsFreeCount2, r->nSmsFreeCount3, r->nSmsFreeCount4,
                        r->nSmsFreeCount5};
  long long sum = 0;
  for (int n : counts) sum += n;
  const int total = static_cast<int>(std::clamp<long long>(sum, INT32_MIN, INT32_MAX));
  if (r->nResult == 0)
    services_.engine.UpdateCurrentPhone([&](UserPosRow& row) { row.nSmsCnt = total; });
  FeatureEvent ev;
  ev.entry = kEntryFreeCount;
  ev.args = {Result(r->nResult), total, counts[0], counts[1], counts[2], counts[3], counts[4]};
  Due(m, std::move(ev));
}

void CSmsFeature::OnPageList(const DispatchedMessage& m) {
  const SmsBoxDef* box = FindSmsBoxByOp(m.op);
  FeatureEvent ev;
  ev.entry = box->listEntry;
  auto header = [&](const auto* r) {
    ev.args = {Result(r->nResult), r->nStartIndex, r->nItemCount, r->nItemTotalCount};
  };
  if (const auto* r = RecordAs<SendSmsPageListRecord>(m.op, m.record)) {
    header(r);
    for (const SendSmsPageRow& row : r->rows)
      ev.rows.push_back({row.nSendSmsId, First(row.szSendTime, 20), std::string(row.szRecvPhone),
                         std::string(row.szMessage), row.nSmsSendResult});
  } else if (const auto* r2 = RecordAs<ReserveSmsPageListRecord>(m.op, m.record)) {
    header(r2);
    for (const ReserveSmsPageRow& row : r2->rows)
      ev.rows.push_back({row.nReserveSmsId, std::string(row.szRecvPhone),
                         BoxReserveTime(row.szReserveTime), std::string(row.szMessage)});
  } else if (const auto* r3 = RecordAs<RecvSmsPageListRecord>(m.op, m.record)) {
    header(r3);
    for (const RecvSmsRow& row : r3->rows)
      ev.rows.push_back({row.nRecvSmsId, First(row.szRecvTime, 20), std::string(row.szReplyPhone),
                         std::string(row.szMessage)});
  } else {
    return;
  }
  ev.args.emplace_back(static_cast<int>(ev.rows.size()));
  Due(m, std::move(ev));
}

void CSmsFeature::OnDeleted(const DispatchedMessage& m) {
  const SmsBoxDef* box = FindSmsBoxByOp(m.op);
  if (!m.record) return;
  FeatureEvent ev;
  ev.entry = box->deleteEntry;
  const int last = VisitGathered<SendSmsDelRecord, ReserveSmsDelRecord, RecvSmsDelRecord>(
      m, Overload{[&](const SendSmsDelRecord& r) { ev.rows.push_back({r.nSendSmsId}); },
                  [&](const ReserveSmsDelRecord& r) {
                    ev.rows.push_back({r.nReserveSmsId, std::string(r.szRecvPhone)});
                  },
                  [&](const RecvSmsDelRecord& r) { ev.rows.push_back({r.nRecvSmsId}); }});
  ev.args = {Result(last), static_cast<int>(ev.rows.size())};
  Due(m, std::move(ev));
}

// ---- Notices ------------------------------------------------------------------------

void CSmsFeature::OnSendNoti(const DispatchedMessage& m) {
  const auto* r = RecordAs<SmsSendNotiRecord>(m.op, m.record);
  if (!r) return;
  FeatureEvent ev;
  ev.entry = kEntrySendResultNoti;
  ev.args = {r->nSmsNotiFlag, r->nSmsId, SendResultText(r->nSmsSendResult)};
  Due(m, std::move(ev));
}

void CSmsFeature::OnRecvNoti(const DispatchedMessage& m) {
  const auto* r = RecordAs<SmsRecvNotiRecord>(m.op, m.record);
  if (!r) return;
  const std::string when = First(r->szSendTime, 20);
  if (r->nResult == 0) {
    const int position =
        r->nPosition > 0 ? r->nPosition : services_.engine.RequestCtx().positionCode;
    SaveSeenTime(kSeenKindSms, services_.engine.LoginResult().nEntryId, position, when,
                 r->szRecvPhone);
  }
  FeatureEvent ev;
  ev.entry = kEntryRecvNoti;
  ev.args = {r->nRecvSmsId,
             when,
             std::string(r->szSendPhone),
             std::string(r->szReplyPhone),
             std::string(r->szRecvPhone),
             std::string(r->szMessage)};
  Due(m, std::move(ev));
}

// The messages received while offline raise no event: they only move the
// marker forward, to the newest of the marker and the list (a list for a
// position without a valid marker is dropped).
void CSmsFeature::OnOfflineList(const DispatchedMessage& m) {
  const auto* r = RecordAs<RecvSmsListRecord>(m.op, m.record);
  if (!r || r->nResult != 0) return;
  const int position = r->nPosition > 0 ? r->nPosition : services_.engine.RequestCtx().positionCode;
  std::string newest;
  if (LoadSeenTime(kSeenKindSms, position, newest) != kSeenOk) return;
  for (const RecvSmsRow& row : r->rows) newest = std::max(newest, std::string(row.szRecvTime));
  SaveSeenTime(kSeenKindSms, services_.engine.LoginResult().nEntryId, position, newest, "");
}

}  // namespace vonaril
