/*
 * Validates and sends the host's call-handling settings, then turns the service's answers into
 * events. Call finds the method in kMethods, and the method checks its arguments and usually sends
 * a request. Several settings need more than one request, so Handle reads the answers on the
 * dispatcher and sends the next step under the same request id; Raise reports the last step or the
 * one that failed. Values wanted by a later step wait in pending_, and block-list entries wait in
 * staging lists until a method sends them. The mutex mu_ guards this shared state and is released
 * before requests go out or events are raised.
 */
#include "features/call_config.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "features/gathered.h"
#include "features/member_ids.h"
#include "features/request_outcome.h"
#include "features/validation.h"
#include "protocol/codes.h"
#include "session/zav_adi_session.h"

namespace vonaril {
namespace {

// Methods (dispatch IDs of IZavAdi).
enum : MemberId {
  kGetInfo = member_ids::CallConf_GetInfo,
  kStateNormal = member_ids::CallConf_State_Normal,
  kStateReject = member_ids::CallConf_State_Reject,
  kStateAbsence = member_ids::CallConf_State_Absence,
  kOffline = member_ids::CallConf_Offline,
  kCallBusy = member_ids::CallConf_CallBusy,
  kNoAnswer = member_ids::CallConf_CallForward_NoAnswer,
  kMissCallSms = member_ids::CallConf_SMSForward_MissCall,
  kBlockingList = member_ids::CallConf_Blocking_List,
  kBlocking = member_ids::CallConf_Blocking,
  kBlockingDelete = member_ids::CallConf_Blocking_Delete,
  kMentGet = member_ids::CallConf_UserMent_Get,
  kMentSet = member_ids::CallConf_UserMent_Set,
  kPermit = member_ids::CallConf_Permit_CallRecvNoti,
  kBlockingAdd = member_ids::CallConf_Blocking_Add,
  kBlockingDeleteAdd = member_ids::CallConf_Blocking_Delete_Add,
};

// Callback entries of the events.
enum : MemberId {
  kEntryGetInfo = member_ids::_Event_CallConf_GetInfo,
  kEntryStateNormal = member_ids::_Event_CallConf_State_Normal,
  kEntryStateReject = member_ids::_Event_CallConf_State_Reject,
  kEntryStateAbsence = member_ids::_Event_CallConf_State_Absence,
  kEntryOffline = member_ids::_Event_CallConf_Offline,
  kEntryCallBusy = member_ids::_Event_CallConf_CallBusy,
  kEntryNoAnswer = member_ids::_Event_CallConf_CallForward_NoAnswer,
  kEntryMissCallSms = member_ids::_Event_CallConf_SMSForward_MissCall,
  kEntryBlockingList = member_ids::_Event_CallConf_Blocking_List,
  kEntryBlocking = member_ids::_Event_CallConf_Blocking,
  kEntryBlockingDelete = member_ids::_Event_CallConf_Blocking_Delete,
  kEntryMentGet = member_ids::_Event_CallConf_UserMent_Get,
  kEntryMentSet = member_ids::_Event_CallConf_UserMent_Set,
  kEntryPermit = member_ids::_Event_CallConf_Permit_CallRecvNoti,
};

// The chains that write a setting: the event that ends them and the
// operation of their last step.
struct ChainDesc {
  // Inclusive range: every request id from first to last reports through the same event, so the
  // ids of one setting must stay adjacent.
  int first, last;  // request ids
  MemberId entry;
  int lastOp;
};
constexpr ChainDesc kChains[] = {
    {kCcStateNormal, kCcStateNormal, kEntryStateNormal, OP_CALLSTATE_SET},
    {kCcStateReject, kCcStateReject, kEntryStateReject, OP_CALLSTATE_SET},
    {kCcAbsenceForward, kCcAbsenceSms, kEntryStateAbsence, OP_CALLSTATE_SET},
    {kCcOfflineForward, kCcOfflineList, kEntryOffline, OP_CALLCONFIG_MOD},
    {kCcBusyForward, kCcBusyList, kEntryCallBusy, OP_CALLCONFIG_MOD},
    {kCcNoAnswerOn, kCcNoAnswerOff, kEntryNoAnswer, OP_CALLCONFIG_MOD},
    {kCcMissCallSmsOn, kCcMissCallSmsOff, kEntryMissCallSms, OP_CALLCONFIG_MOD},
};

const ChainDesc* ChainOf(int requestId) {
  for (const ChainDesc& c : kChains)
    if (requestId >= c.first && requestId <= c.last) return &c;
  return nullptr;
}

bool IsChainOp(int op) {
  switch (op) {
    case OP_CALLSTATE_SET:
    case OP_USERPOS_SEL:
    case OP_CALLCONFIG_FWDPHONE_LIST:
    case OP_CALLCONFIG_FWDPHONE_MOD:
    case OP_CALLCONFIG_LIST:
    case OP_CALLCONFIG_MOD:
      return true;
    default:
      return false;
  }
}

// Depends on the numeric order of the ids: Handle would ignore a chain id added outside this
// range, and a chain of several steps would stop after its first answer.
bool IsChainId(int id) { return id >= kCcGetInfo && id <= kCcMissCallSmsOff; }

// Announcement codes of the voice-box absence action.
bool IsVoiceBoxMent(int code) {
  // These codes share the nAbsnAct field with the actions 1 and 11, so they must not overlap them.
  // The number 2 is both the host's voice-box action and one of the codes.
  for (int c : {2, 3, 4, 5, 13, 14})
    if (c == code) return true;
  return false;
}

bool OneOf(int v, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// What the chains write back, filled by the methods before they send.
struct Pending {
  // One slot per value that only the later configuration write carries; OnConfigList reads them
  // when the configuration list arrives.
  int absenceMent = 0;
  int offlineAction = 0;
  int busyAction = 0;
  bool noAnswerUse = false;
  int noAnswerSecond = 0;
  bool missCallSms = false;
};

CallConfigValues ValuesFor(int id, const CallConfigRow& e, const Pending& p) {
  // Starts from the row just received, so that writing one setting leaves the others as they were.
  // With nLogoutAct 2, nBusyAct 1 and a pending busyAction of 9, kCcBusyList gives logoutAct 2 and
  // busyAct 9.
  CallConfigValues v{e.nLogoutAct,   e.nBusyAct,      e.nAbsnAct,
                     e.nAwayAct,     e.nAwayActInfo,  e.bUseNoanswerAct != 0,
                     e.nNoanswerAct, e.nNoanswerTime, e.bNoanswerSmsNoti != 0};
  switch (id) {
    case kCcAbsenceForward:
      v.absnAct = 1;
      break;
    case kCcAbsenceVoiceBox:
      v.absnAct = p.absenceMent;
      break;
    case kCcAbsenceSms:
      v.absnAct = 11;
      break;
    case kCcOfflineForward:
    case kCcOfflineList:
      v.logoutAct = p.offlineAction;
      break;
    case kCcBusyForward:
    case kCcBusyList:
      v.busyAct = p.busyAction;
      break;
    case kCcNoAnswerOn:
      v.useNoAnswerAct = p.noAnswerUse;
      v.noAnswerAct = 1;
      v.noAnswerTime = p.noAnswerSecond;
      break;
    case kCcNoAnswerOff:
      v.useNoAnswerAct = p.noAnswerUse;
      break;
    case kCcMissCallSmsOn:
    case kCcMissCallSmsOff:
      v.noAnswerSmsNoti = p.missCallSms;
      break;
    default:
      break;
  }
  return v;
}

// A text that is empty once blanks are taken away.
bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

struct BlockRow {
  std::string phone, memo;
};

class CCallConfig final : public CFeature {
 public:
  explicit CCallConfig(FeatureServices& s) : s_(s) {}

  bool Call(const FeatureCall& call, MethodResult& out) override;
  bool StagedCount(StagingList list, int& count) const override;
  bool ClearStaging(StagingList list) override;
  void Handle(DispatchedMessage& m) override;
  void Raise(const DispatchedMessage& m) override;

 private:
  using Method = MethodResult (CCallConfig::*)(const FeatureCall&);
  struct MethodDesc {
    MemberId id;
    bool priceCheck;
    Method run;
  };
  static const MethodDesc kMethods[];

  MethodResult GetInfo(const FeatureCall&);
  MethodResult StateNormal(const FeatureCall&);
  MethodResult StateReject(const FeatureCall&);
  MethodResult StateAbsence(const FeatureCall&);
  MethodResult Offline(const FeatureCall&);
  MethodResult CallBusy(const FeatureCall&);
  MethodResult NoAnswer(const FeatureCall&);
  MethodResult MissCallSms(const FeatureCall&);
  MethodResult BlockingList(const FeatureCall&);
  MethodResult Blocking(const FeatureCall&);
  MethodResult BlockingDelete(const FeatureCall&);
  MethodResult MentGet(const FeatureCall&);
  MethodResult MentSet(const FeatureCall&);
  MethodResult Permit(const FeatureCall&);
  MethodResult BlockingAdd(const FeatureCall&);
  MethodResult BlockingDeleteAdd(const FeatureCall&);

  // Shared steps of the forward-setting methods.
  MethodResult CheckForwardPhone(const std::optional<std::string>& in, int badDetail,
                                 int policyDetail, std::string& digits) const;
  MethodResult SendForward(int requestId, int code, const std::string& digits);
  MethodResult SendList(int requestId);
  MethodResult ActionSetting(const FeatureCall& call, std::initializer_list<int> allowed,
                             int forwardId, int listId, int Pending::*slot);
  // Writes the pending slots, runs send, and puts the slots back when the
  // send was refused.
  template <class Set, class Send>
  MethodResult WithPending(Set set, Send send);

  // Chain steps (dispatcher).
  void Continue(DispatchedMessage& m, const RequestResult& r);
  void OnUserPosSel(DispatchedMessage& m);
  void OnFwdPhoneList(DispatchedMessage& m);
  void OnConfigList(DispatchedMessage& m);
  void RaiseGetInfo(const DispatchedMessage& m);
  void RaiseBlockingList(const DispatchedMessage& m);
  void RaiseBlockingAnswers(const DispatchedMessage& m, MemberId entry);
  void RaiseMentGet(const DispatchedMessage& m);

  FeatureServices& s_;
  mutable std::mutex mu_;
  // The call-configuration cache.
  int userStatus_ = -1;
  std::vector<FwdPhoneRow> fwdPhones_;
  CallConfigRow own_;  // start values (nPosition -1) while cleared
  Pending pending_;
  // The staging lists.
  std::vector<BlockRow> blockingAdd_;
  std::vector<std::string> blockingDelete_;
};

// StateNormal and the two methods that only add to a staging list need no price check; the others
// do.
const CCallConfig::MethodDesc CCallConfig::kMethods[] = {
    {kGetInfo, true, &CCallConfig::GetInfo},
    {kStateNormal, false, &CCallConfig::StateNormal},
    {kStateReject, true, &CCallConfig::StateReject},
    {kStateAbsence, true, &CCallConfig::StateAbsence},
    {kOffline, true, &CCallConfig::Offline},
    {kCallBusy, true, &CCallConfig::CallBusy},
    {kNoAnswer, true, &CCallConfig::NoAnswer},
    {kMissCallSms, true, &CCallConfig::MissCallSms},
    {kBlockingList, true, &CCallConfig::BlockingList},
    {kBlocking, true, &CCallConfig::Blocking},
    {kBlockingDelete, true, &CCallConfig::BlockingDelete},
    {kMentGet, true, &CCallConfig::MentGet},
    {kMentSet, true, &CCallConfig::MentSet},
    {kPermit, true, &CCallConfig::Permit},
    {kBlockingAdd, false, &CCallConfig::BlockingAdd},
    {kBlockingDeleteAdd, false, &CCallConfig::BlockingDeleteAdd},
};

// The return value says whether the id belongs to this feature, not whether the method worked: a
// refused method still gives true with its error in out, and false leaves out untouched.
bool CCallConfig::Call(const FeatureCall& call, MethodResult& out) {
  for (const MethodDesc& d : kMethods) {
    if (d.id != call.dispid) continue;
    if (d.priceCheck) {
      const std::optional<UserPosRow> cur = s_.engine.CurrentPhone();
      // No current phone is treated like a price code below 2: both stop with kErrFreePricePlan
      // before the method checks its arguments.
      if (!cur || cur->nPriceCode < 2) {
        out = {kErrFreePricePlan, 0};
        return true;
      }
    }
    out = (this->*d.run)(call);
    return true;
  }
  return false;
}

bool CCallConfig::StagedCount(StagingList list, int& count) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (list == kListCallConfBlocking) {
    count = static_cast<int>(blockingAdd_.size());
    return true;
  }
  if (list == kListCallConfBlockingDelete) {
    count = static_cast<int>(blockingDelete_.size());
    return true;
  }
  return false;
}

// Blocking and BlockingDelete send a copy and keep the staged rows, so sending twice without this
// call in between sends the same rows again.
bool CCallConfig::ClearStaging(StagingList list) {
  std::lock_guard<std::mutex> lock(mu_);
  if (list == kListCallConfBlocking) {
    blockingAdd_.clear();
    return true;
  }
  if (list == kListCallConfBlockingDelete) {
    blockingDelete_.clear();
    return true;
  }
  return false;
}

// ---- Methods (host thread) -------------------------------------------------

template <class Set, class Send>
MethodResult CCallConfig::WithPending(Set set, Send send) {
  // Kept in full so that a refused send can put back the values an earlier chain may still be
  // waiting to use.
  Pending before;
  {
    std::lock_guard<std::mutex> lock(mu_);
    before = pending_;
    set(pending_);
  }
  // The slots are filled before the send because the answer is handled on another thread and may
  // arrive before send returns; the lock is free by now, so that thread is not held up.
  MethodResult r = send();
  if (r.err != kOk) {
    std::lock_guard<std::mutex> lock(mu_);
    pending_ = before;
  }
  return r;
}

// First of three steps: the user's status, then the forward phones (asked for by OnUserPosSel),
// then the configuration list (asked for by OnFwdPhoneList). The answers fill the cache from which
// RaiseGetInfo builds one event.
MethodResult CCallConfig::GetInfo(const FeatureCall&) {
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendUserPosSel(c.ctx(), c.positionCode,
                                                UserPosSelPurpose::kCallConfiguration),
              s_.engine.Requests());
}

// A chain of one step: OP_CALLSTATE_SET is both its first and its last operation, so Handle has
// nothing more to send. StateReject works the same way.
MethodResult CCallConfig::StateNormal(const FeatureCall&) {
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendCallStateSet(c.ctx(), kCcStateNormal, kUserStatusNormal),
              s_.engine.Requests());
}

MethodResult CCallConfig::StateReject(const FeatureCall&) {
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendCallStateSet(c.ctx(), kCcStateReject, kUserStatusReject),
              s_.engine.Requests());
}

// Checks the form first, then whether the call policy allows the number for the user's own phone;
// digits receives the number to send. The two details let callers differ: absence and no-answer
// pass 0 for a policy refusal, offline and busy pass 2.
MethodResult CCallConfig::CheckForwardPhone(const std::optional<std::string>& in, int badDetail,
                                            int policyDetail, std::string& digits) const {
  if (!ValidatePhone(in, 8, 30, true, digits)) return {kErrInvalidArgument, badDetail};
  const std::optional<UserPosRow> cur = s_.engine.CurrentPhone();
  UsingPhone own;
  if (cur) own = {DigitsOf(cur->szPhone), cur->bInternationalCall != 0};
  if (int code = CheckCalleePolicy(digits, kForwardPolicy, own)) return {code, policyDetail};
  return {};
}

// SMS-forward phones: 8..30 digits with a mobile prefix.
bool CheckSmsPhone(const std::optional<std::string>& in, std::string& digits) {
  return ValidatePhone(in, 8, 30, true, digits) && HasMobilePrefix(digits);
}

// Registers the phone and starts the chain; a successful answer makes Handle ask for the
// configuration list. The last argument is true for the call phone only, and RaiseGetInfo likewise
// tests bUseFwd only for that kind.
MethodResult CCallConfig::SendForward(int requestId, int code, const std::string& digits) {
  const auto c = s_.engine.RequestCtx();
  return Sent(
      s_.engine.Sender().SendFwdPhoneMod(c.ctx(), requestId, code, digits, code == kFwdPhoneCall),
      s_.engine.Requests());
}

// The false leaves the event off for this answer, because a write still follows; OnFwdPhoneList
// passes true where the list is the last step.
MethodResult CCallConfig::SendList(int requestId) {
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendCallConfigList(c.ctx(), false, requestId),
              s_.engine.Requests());
}

// Arguments are the action, the forward phone, the announcement code and the SMS phone; an invalid
// one is reported by its position counted from 1. Action 2 with code 13 stores 13 and goes
// straight to the list, while action 2 with code 7 is refused with detail 3.
MethodResult CCallConfig::StateAbsence(const FeatureCall& call) {
  const int action = call.Number(0);
  std::string digits;
  switch (action) {
    case 1:
      if (MethodResult r = CheckForwardPhone(call.Text(1), 2, 0, digits); r.err) return r;
      return SendForward(kCcAbsenceForward, kFwdPhoneCall, digits);
    case 11:
      if (!CheckSmsPhone(call.Text(3), digits)) return {kErrInvalidArgument, 4};
      return SendForward(kCcAbsenceSms, kFwdPhoneSms, digits);
    case 2: {
      const int ment = call.Number(2);
      if (!IsVoiceBoxMent(ment)) return {kErrInvalidArgument, 3};
      return WithPending([&](Pending& p) { p.absenceMent = ment; },
                         [&] { return SendList(kCcAbsenceVoiceBox); });
    }
    default:
      return {kErrInvalidArgument, 1};
  }
}

// Offline and busy: an action of the allowed set; 1 forwards to a phone and 11
// sends an SMS (each first registers its phone under forwardId), the others
// go straight to the configuration list under listId. The action waits in
// its pending slot for the chain to write it back.
MethodResult CCallConfig::ActionSetting(const FeatureCall& call, std::initializer_list<int> allowed,
                                        int forwardId, int listId, int Pending::*slot) {
  // Argument 0 is the action, 1 the forward phone and 2 the SMS phone; only the phone that the
  // action uses is checked.
  const int action = call.Number(0);
  if (!OneOf(action, allowed)) return {kErrInvalidArgument, 1};
  std::string digits;
  if (action == 1) {
    if (MethodResult r = CheckForwardPhone(call.Text(1), 2, 2, digits); r.err) return r;
  } else if (action == 11 && !CheckSmsPhone(call.Text(2), digits)) {
    return {kErrInvalidArgument, 3};
  }
  return WithPending([&](Pending& p) { p.*slot = action; },
                     [&] {
                       if (action != 1 && action != 11) return SendList(listId);
                       return SendForward(forwardId, action == 1 ? kFwdPhoneCall : kFwdPhoneSms,
                                          digits);
                     });
}

// The allowed sets differ in one value: 0 is accepted here and refused by CallBusy, while 9 is
// accepted there and refused here, each time with detail 1.
MethodResult CCallConfig::Offline(const FeatureCall& call) {
  return ActionSetting(call, {0, 1, 2, 11}, kCcOfflineForward, kCcOfflineList,
                       &Pending::offlineAction);
}

MethodResult CCallConfig::CallBusy(const FeatureCall& call) {
  return ActionSetting(call, {1, 2, 9, 11}, kCcBusyForward, kCcBusyList, &Pending::busyAction);
}

// Phone and wait time are checked only when turning the forward on. When turning it off, seconds
// is stored unchecked but not sent, as ValuesFor keeps the service's own time for kCcNoAnswerOff.
MethodResult CCallConfig::NoAnswer(const FeatureCall& call) {
  const bool use = call.Number(0) != 0;
  int seconds = call.Number(2);
  std::string digits;
  if (use) {
    if (MethodResult r = CheckForwardPhone(call.Text(1), 2, 0, digits); r.err) return r;
    if (!OneOf(seconds, {1, 5, 10, 15, 20})) return {kErrInvalidArgument, 3};
  }
  // Must come after the check: the set holds 1 but not 2, so a host asking for 1 gets 2, and one
  // turning the forward on with 2 is refused.
  if (seconds == 1) seconds = 2;  // the shortest wait the service knows
  return WithPending(
      [&](Pending& p) {
        p.noAnswerUse = use;
        p.noAnswerSecond = seconds;
      },
      [&] {
        return use ? SendForward(kCcNoAnswerOn, kFwdPhoneCall, digits) : SendList(kCcNoAnswerOff);
      });
}

MethodResult CCallConfig::MissCallSms(const FeatureCall& call) {
  const bool use = call.Number(0) != 0;
  std::string digits;
  // A phone is required only to turn the notice on; turning it off goes straight to the list and
  // ignores the phone argument.
  if (use && !CheckSmsPhone(call.Text(1), digits)) return {kErrInvalidArgument, 1};
  return WithPending([&](Pending& p) { p.missCallSms = use; },
                     [&] {
                       return use ? SendForward(kCcMissCallSmsOn, kFwdPhoneSms, digits)
                                  : SendList(kCcMissCallSmsOff);
                     });
}

MethodResult CCallConfig::BlockingList(const FeatureCall&) {
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendBarrPhoneList(c.ctx()), s_.engine.Requests());
}

MethodResult CCallConfig::Blocking(const FeatureCall&) {
  std::vector<BlockRow> rows;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copied under the lock and sent without it, so a slow send does not hold up the dispatcher or
    // other methods.
    rows = blockingAdd_;
  }
  const int n = static_cast<int>(rows.size());
  if (n < 1 || n > kBlockingListMax) return {kErrListCount, n};
  std::vector<BarrPhoneItem> items;
  for (const BlockRow& r : rows) items.push_back({r.phone, r.memo});
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendBarrPhoneAdd(c.ctx(), items), s_.engine.Requests());
}

MethodResult CCallConfig::BlockingDelete(const FeatureCall&) {
  std::vector<std::string> phones;
  {
    std::lock_guard<std::mutex> lock(mu_);
    phones = blockingDelete_;
  }
  const int n = static_cast<int>(phones.size());
  if (n < 1 || n > kBlockingListMax) return {kErrListCount, n};
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendBarrPhoneDel(c.ctx(), phones), s_.engine.Requests());
}

MethodResult CCallConfig::MentGet(const FeatureCall&) {
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendTtsMentGet(c.ctx()), s_.engine.Requests());
}

MethodResult CCallConfig::MentSet(const FeatureCall& call) {
  // Argument order: reject, the six voice-box texts, offline, busy.
  std::string t[9];
  for (std::size_t i = 0; i < 9; ++i) {
    // ValidatePhone serves as a plain length check here. An empty text is accepted, but one made
    // only of blanks is refused: blanks in the third text give detail 3.
    if (!ValidatePhone(call.Text(i), 0, 100, false, t[i]) || (!t[i].empty() && Blank(t[i])))
      return {kErrInvalidArgument, static_cast<int>(i) + 1};
  }
  // Filled by position, with the reject text moved from first to last; a changed order would still
  // compile and put texts in the wrong places.
  const TtsMents m{t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[0]};
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendTtsMentSet(c.ctx(), m), s_.engine.Requests());
}

MethodResult CCallConfig::Permit(const FeatureCall& call) {
  const bool permit = call.Number(0) != 0;
  const std::optional<UserPosRow> cur = s_.engine.CurrentPhone();
  // The request writes a whole group of phone settings, so the other fields are copied from the
  // current phone and only the permit flag is new.
  UserPosRow phone = cur.value_or(UserPosRow{});
  const UserPosSettings settings{phone.bUseCivilUrl != 0,
                                 phone.szCivilities,
                                 phone.szUrlCivil,
                                 phone.bCallLogServerSave != 0,
                                 permit,
                                 phone.bSendSmsSave != 0};
  const auto c = s_.engine.RequestCtx();
  // The request id carries the chosen value, so Handle needs no pending slot and sets bPermitCid
  // from the id when the answer succeeds.
  return Sent(
      s_.engine.Sender().SendUserPosMod(c.ctx(), permit ? kCcPermitCid : kCcNoPermitCid, settings),
      s_.engine.Requests());
}

// Nothing is sent here: the row waits for Blocking. Equal phones are not looked for, so adding one
// twice stages two rows.
MethodResult CCallConfig::BlockingAdd(const FeatureCall& call) {
  BlockRow row;
  if (!ValidatePhone(call.Text(0), 1, 30, true, row.phone)) return {kErrInvalidArgument, 1};
  if (!ValidatePhone(call.Text(1), 0, 40, false, row.memo)) return {kErrInvalidArgument, 2};
  std::lock_guard<std::mutex> lock(mu_);
  // Checked under the same lock as the push, so calls on several threads cannot pass the limit
  // together.
  if (blockingAdd_.size() >= kBlockingListMax) return {kErrListFull, kBlockingListMax};
  blockingAdd_.push_back(std::move(row));
  return {};
}

MethodResult CCallConfig::BlockingDeleteAdd(const FeatureCall& call) {
  std::string phone;
  if (!ValidatePhone(call.Text(0), 1, 30, true, phone)) return {kErrInvalidArgument, 1};
  std::lock_guard<std::mutex> lock(mu_);
  if (blockingDelete_.size() >= kBlockingListMax) return {kErrListFull, kBlockingListMax};
  blockingDelete_.push_back(std::move(phone));
  return {};
}

// ---- Chain (dispatcher) ------------------------------------------------------

void CCallConfig::Handle(DispatchedMessage& m) {
  if (m.seqNo == 0 || !m.entry) return;
  const int id = m.entry->nRequestId;
  // Handled before the chain filter, which does not list this operation. The cached phone changes
  // only after the service accepted, and other ids using the same operation are left alone.
  if (m.op == OP_USERPOS_MOD) {
    if ((id == kCcPermitCid || id == kCcNoPermitCid) && RecordResult(m.record) == 0)
      s_.engine.UpdateCurrentPhone([&](UserPosRow& p) { p.bPermitCid = id == kCcPermitCid; });
    return;
  }
  if (!IsChainId(id) || !IsChainOp(m.op)) return;
  // These three steps check the result themselves because they update the cache: a refused status
  // or phone list must also reset the old values.
  if (m.op == OP_USERPOS_SEL) return OnUserPosSel(m);
  if (m.op == OP_CALLCONFIG_FWDPHONE_LIST) return OnFwdPhoneList(m);
  if (m.op == OP_CALLCONFIG_LIST) return OnConfigList(m);
  if (RecordResult(m.record) != 0) {
    m.entry->bNotify = 1;
    return;
  }
  const auto c = s_.engine.RequestCtx();
  // The request id is passed on unchanged, so the next answer still leads to the same chain and
  // pending slot. For kCcBusyForward the steps are phone, list and configuration write.
  if (m.op == OP_CALLCONFIG_FWDPHONE_MOD && id != kCcGetInfo) {
    Continue(m, s_.engine.Sender().SendCallConfigList(c.ctx(), false, id));
  } else if (m.op == OP_CALLCONFIG_MOD && id >= kCcAbsenceForward && id <= kCcAbsenceSms) {
    // Absence alone goes on after the configuration write: the user's status is set to absent
    // last, once the action for it is stored.
    Continue(m, s_.engine.Sender().SendCallStateSet(c.ctx(), id, kUserStatusAbsent));
  }
}

// A step that could not send the next one ends the chain with this step's
// event (its operation, and its answer's result 0).
void CCallConfig::Continue(DispatchedMessage& m, const RequestResult& r) {
  if (Sent(r, s_.engine.Requests()).err != kOk) m.entry->bNotify = 1;
}

void CCallConfig::OnUserPosSel(DispatchedMessage& m) {
  const auto* r = RecordAs<UserPosSelRecord>(m.op, m.record);
  const bool ok = r && r->nResult == 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // -1 stands for an unknown status, so a failed query does not leave the earlier one to be
    // reported.
    userStatus_ = ok ? r->nUserStatus : -1;
  }
  if (!ok) {
    m.entry->bNotify = 1;
    return;
  }
  const auto c = s_.engine.RequestCtx();
  Continue(m, s_.engine.Sender().SendFwdPhoneList(c.ctx()));
}

void CCallConfig::OnFwdPhoneList(DispatchedMessage& m) {
  const auto* r = RecordAs<FwdPhoneListRecord>(m.op, m.record);
  const bool ok = r && r->nResult == 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Cleared on failure as well, so a refused list leaves no phones from an earlier query behind.
    fwdPhones_.clear();
    if (ok) fwdPhones_ = r->rows;
  }
  if (m.entry->nRequestId != kCcGetInfo) return;
  if (!ok) {
    m.entry->bNotify = 1;
    return;
  }
  const auto c = s_.engine.RequestCtx();
  Continue(m, s_.engine.Sender().SendCallConfigList(c.ctx(), true, kCcGetInfo));
}

void CCallConfig::OnConfigList(DispatchedMessage& m) {
  const auto* r = RecordAs<CallConfigListRecord>(m.op, m.record);
  const int id = m.entry->nRequestId;
  if (!r || r->nResult != 0) {
    m.entry->bNotify = 1;
    return;
  }
  // The answer can hold rows of several positions; only the row of the current position is used.
  const int position = s_.engine.RequestCtx().positionCode;
  const auto row = std::find_if(r->rows.begin(), r->rows.end(),
                                [&](const CallConfigRow& x) { return x.nPosition == position; });
  CallConfigValues values;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // A missing row puts own_ back to its start values. ValuesFor runs under the lock because
    // pending_ is written on the host's thread.
    own_ = row != r->rows.end() ? *row : CallConfigRow{};
    if (row != r->rows.end()) values = ValuesFor(id, *row, pending_);
  }
  if (id == kCcGetInfo) return;  // its event is due (registered with bNotify on)
  if (row == r->rows.end()) {
    // Nothing to write back: the event reports the list step with result 0.
    m.entry->bNotify = 1;
    return;
  }
  const auto c = s_.engine.RequestCtx();
  // The flag is true when this write is the chain's last step. Absence ids must stay numerically
  // below kCcOfflineForward, since their chain goes on with a status change.
  Continue(m, s_.engine.Sender().SendCallConfigMod(c.ctx(), id >= kCcOfflineForward, id, values));
}

// ---- Events (dispatcher) -----------------------------------------------------

void CCallConfig::Raise(const DispatchedMessage& m) {
  if (m.seqNo == 0 || !m.entry) return;
  const int id = m.entry->nRequestId;
  const int result = RecordResult(m.record);
  switch (m.op) {
    case OP_CALLCONFIG_BARRPHONE_LIST:
      return RaiseBlockingList(m);
    case OP_CALLCONFIG_BARRPHONE_ADD:
      return RaiseBlockingAnswers(m, kEntryBlocking);
    case OP_CALLCONFIG_BARRPHONE_DEL:
      return RaiseBlockingAnswers(m, kEntryBlockingDelete);
    case OP_TTS_MENT_GET:
      return RaiseMentGet(m);
    case OP_TTS_MENT_SET:
      s_.events.Raise({kEntryMentSet, {EventResult(result)}, {}});
      return;
    case OP_USERPOS_MOD:
      if (id == kCcPermitCid || id == kCcNoPermitCid)
        s_.events.Raise({kEntryPermit, {EventResult(result)}, {}});
      return;
    default:
      break;
  }
  if (!IsChainOp(m.op)) return;
  if (id == kCcGetInfo) return RaiseGetInfo(m);
  const ChainDesc* chain = ChainOf(id);
  if (!chain) return;
  // nResult is 0 only when the last operation succeeded, otherwise the operation at which the
  // chain ended. If the phone step of kCcOfflineForward is refused, nResult is
  // OP_CALLCONFIG_FWDPHONE_MOD and the second value carries its result.
  const int nResult = m.op == chain->lastOp && result == 0 ? 0 : m.op;
  s_.events.Raise({chain->entry, {nResult, EventResult(result)}, {}});
}

// Raised for whichever step ended the query, with the arguments taken from the cache. On a failure
// nResult names that step, and the values of later steps are what the cache already held.
void CCallConfig::RaiseGetInfo(const DispatchedMessage& m) {
  const int result = RecordResult(m.record);
  const int nResult = m.op == OP_CALLCONFIG_LIST && result == 0 ? 0 : m.op;
  FeatureEvent ev{kEntryGetInfo, {}, {}};
  {
    std::lock_guard<std::mutex> lock(mu_);
    std::string forward, sms;
    // Takes the first phone of each kind: a call phone counts only while in use, an SMS phone in
    // any case.
    for (const FwdPhoneRow& f : fwdPhones_) {
      if (f.nFwdPhoneCode == kFwdPhoneCall && f.bUseFwd && forward.empty())
        forward = DigitsOf(f.szFwdPhone);
      if (f.nFwdPhoneCode == kFwdPhoneSms && sms.empty()) sms = DigitsOf(f.szFwdPhone);
    }
    const bool voiceBox = IsVoiceBoxMent(own_.nAbsnAct);
    // Undoes the mapping of StateAbsence: a stored 13 is reported as action 2 with code 13, and a
    // stored 11 as action 11 with code -1.
    ev.args = {nResult,
               EventResult(result),
               userStatus_,
               voiceBox ? 2 : own_.nAbsnAct,
               voiceBox ? own_.nAbsnAct : -1,
               own_.nLogoutAct,
               own_.nBusyAct,
               own_.bUseNoanswerAct,
               own_.nNoanswerTime,
               forward,
               own_.bNoanswerSmsNoti,
               sms};
  }
  s_.events.Raise(ev);
}

// A refused list answer is reported too (its result, no rows): a host that
// asked must hear back.
void CCallConfig::RaiseBlockingList(const DispatchedMessage& m) {
  const auto* r = RecordAs<BarrPhoneListRecord>(m.op, m.record);
  FeatureEvent ev{kEntryBlockingList, {}, {}};
  // Without a usable record the result is taken as -1 and the row count is 0.
  const int result = r ? r->nResult : -1;
  if (r && result == 0)
    for (const BarrPhoneRow& row : r->rows) ev.rows.push_back({row.szPhone, row.szBarrMemo});
  ev.args = {EventResult(result), static_cast<int>(ev.rows.size())};
  s_.events.Raise(ev);
}

void CCallConfig::RaiseBlockingAnswers(const DispatchedMessage& m, MemberId entry) {
  if (!m.record) return;
  FeatureEvent ev{entry, {}, {}};
  // The visitor adds one row per record it is given, so a batch ends in a single event; deletions
  // get an empty memo to keep two columns in both events.
  const int last = VisitGathered<BarrPhoneAddRecord, BarrPhoneDelRecord>(
      m, Overload{[&](const BarrPhoneAddRecord& a) {
                    ev.rows.push_back({a.szPhone, a.szBarrMemo});
                  },
                  [&](const BarrPhoneDelRecord& d) {
                    ev.rows.push_back({d.szPhone, ""});
                  }});
  ev.args = {EventResult(last), static_cast<int>(ev.rows.size())};
  s_.events.Raise(ev);
}

// Without a usable record the event still goes out, with a default record's values. The nine texts
// follow the result in the order of MentSet's arguments.
void CCallConfig::RaiseMentGet(const DispatchedMessage& m) {
  const auto* r = RecordAs<TtsMentGetRecord>(m.op, m.record);
  const TtsMentGetRecord none;
  const TtsMentGetRecord& t = r ? *r : none;
  s_.events.Raise({kEntryMentGet,
                   {EventResult(t.nResult), t.szTtsMentBarr, t.szTtsMentAbsence,
                    t.szTtsMentVacation, t.szTtsMentBusinessTrip, t.szTtsMentOutWork,
                    t.szTtsMentMeeting, t.szTtsMentWorkEnd, t.szTtsMentLogout, t.szTtsMentBusy},
                   {}});
}

}  // namespace

// The class sits in the unnamed namespace, so other source files create it through this function;
// services is kept by reference and must outlive the feature.
std::unique_ptr<CFeature> MakeCallConfigFeature(FeatureServices& services) {
  return std::make_unique<CCallConfig>(services);
}

}  // namespace vonaril
