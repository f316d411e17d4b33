/*
 * Starts click-to-call and conference calls from the user's own phone, changes conference
 * membership, and turns call answers and notices into host events. On the host's thread, Call
 * picks a method that checks the number, then stages it or sends a request and returns at once.
 * The outcome arrives on the dispatcher, where Handle updates the stored state and Raise reports
 * the message. Handle has to run before Raise on the same message, because it can empty a call
 * list that Raise would otherwise report. The two threads share the staged callees, guarded by a
 * mutex, and the atomic conference id.
 */
#include "features/calls.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "features/member_ids.h"
#include "features/request_outcome.h"
#include "features/validation.h"
#include "protocol/codes.h"
#include "protocol/seen_time.h"
#include "session/zav_adi_session.h"

namespace vonaril {
namespace {

// Methods (dispatch IDs of IZavAdi).
enum : MemberId {
  kCallStart = member_ids::Call_Start,
  kMultiCallStart = member_ids::MultiCall_Start,
  kMemberAdd = member_ids::MultiCall_Member_Add,
  kMemberOut = member_ids::MultiCall_Member_Out,
  kCalleeAdd = member_ids::MultiCall_CalleePhone_Add,
};

// Callback entries of the events.
enum : MemberId {
  kEntryCallStart = member_ids::_Event_Call_Start,
  kEntryMultiCallStart = member_ids::_Event_MultiCall_Start,
  kEntryProcessNoti = member_ids::_Event_MultiCall_Process_Noti,
  kEntryMemberAdd = member_ids::_Event_MultiCall_Member_Add,
  kEntryMemberOut = member_ids::_Event_MultiCall_Member_Out,
  kEntryCallRecvNoti = member_ids::_Event_Call_Recv_Noti,
  kEntryCallLogNoti = member_ids::_Event_CallLog_Noti,
  kEntryOfflineCallLog = member_ids::_Event_OfflineCallLog_List,
  kEntryVBoxRecvNoti = member_ids::_Event_VBox_Recv_Noti,
};

// TAG_ALARM_TYPE of a voice-box arrival.
constexpr int kAlarmVoiceBox = 2;

// A string shorter than a prefix simply fails to match, since substr clamps the length instead of
// throwing.
bool StartsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view p : prefixes)
    if (s.substr(0, p.size()) == p) return true;
  return false;
}

// Numbers the operator connects itself, wherever the caller is.
bool InAddress(std::string_view callee) {
  return StartsWithAny(callee, {"1588", "1577", "0502", "060", "080"});
}

// The first three characters, of a number starting with "02" after a "0" put
// in front (so "02..." never matches a three-digit area code).
std::string Area(std::string_view number) {
  // "0212345678" gives "002" and "0311234567" gives "031", so the two-digit area code compares on
  // equal terms with the three-digit ones.
  if (number.substr(0, 2) == "02") return "002";
  return std::string(number.substr(0, 3));
}

// A marker time as SaveSeenTime keeps it: the first 17 characters, padded
// with '0'.
std::string MarkerForm(std::string_view time) {
  // The fixed width lets StoreNewest compare times as plain strings: "1230" becomes 1230 followed
  // by thirteen zeros, which sorts after "1200" padded the same way.
  std::string t(time.substr(0, 17));
  t.resize(17, '0');
  return t;
}

// Any value other than 0 or 1 gives an empty string, so the event is still raised with a blank
// direction.
const char* Direction(int d) { return d == 0 ? "SEND" : d == 1 ? "RECV" : ""; }

// Public methods follow the CFeature contract; the private ones each check their arguments and
// return either a local error or the result of the send. The mutex covers only the staged callees
// and is released before any request goes out.
class CCalls final : public CFeature {
 public:
  explicit CCalls(FeatureServices& s) : s_(s) {}

  bool Call(const FeatureCall& call, MethodResult& out) override;
  bool StagedCount(StagingList list, int& count) const override;
  bool ClearStaging(StagingList list) override;
  void Handle(DispatchedMessage& m) override;
  void Raise(const DispatchedMessage& m) override;

 private:
  MethodResult CallStart(const FeatureCall& call);
  MethodResult CalleeAdd(const FeatureCall& call);
  MethodResult MultiCallStart();
  MethodResult MemberAdd(const FeatureCall& call);
  MethodResult MemberOut(const FeatureCall& call);
  // The callee argument: 8..30 digits (else -100401 / 1) and the callee
  // policy (its code, detail 0), the 060 / 080 waiver when waive080.
  MethodResult CheckCallee(const FeatureCall& call, bool waive080, std::string& digits) const;
  // With no current phone this yields a default row, so callers need no separate test before
  // reading its fields.
  UserPosRow Own() const { return s_.engine.CurrentPhone().value_or(UserPosRow{}); }

  // The greatest of the position's marker and times, stored back. With
  // needMarker, nothing is stored and false returned when there is no
  // readable marker.
  bool StoreNewest(int position, const std::vector<std::string>& times, bool needMarker);
  // A notice may carry no usable position (zero or negative); the position of the current request
  // context then selects the marker.
  int NoticePosition(int position) const {
    return position > 0 ? position : s_.engine.RequestCtx().positionCode;
  }

  // Kept by reference, so the services must outlive the feature.
  FeatureServices& s_;
  mutable std::mutex mu_;
  std::vector<std::string> callees_;  // under mu_
  // Zero until a conference start succeeds. Atomic because Handle writes it on the dispatcher
  // while MemberAdd and MemberOut read it on the host's thread.
  std::atomic<int> conferenceId_{0};
};

// True means the id belongs to this feature, even when out carries an error. False leaves out
// untouched.
bool CCalls::Call(const FeatureCall& call, MethodResult& out) {
  switch (call.dispid) {
    case kCallStart:
      out = CallStart(call);
      return true;
    case kCalleeAdd:
      out = CalleeAdd(call);
      return true;
    case kMultiCallStart:
      out = MultiCallStart();
      return true;
    case kMemberAdd:
      out = MemberAdd(call);
      return true;
    case kMemberOut:
      out = MemberOut(call);
      return true;
    default:
      return false;
  }
}

// False means the list belongs elsewhere, and count is then left as it was.
bool CCalls::StagedCount(StagingList list, int& count) const {
  if (list != kListMultiCallCallee) return false;
  std::lock_guard<std::mutex> lock(mu_);
  count = static_cast<int>(callees_.size());
  return true;
}

bool CCalls::ClearStaging(StagingList list) {
  if (list != kListMultiCallCallee) return false;
  std::lock_guard<std::mutex> lock(mu_);
  callees_.clear();
  return true;
}

// ---- Methods (host thread) -------------------------------------------------

MethodResult CCalls::CheckCallee(const FeatureCall& call, bool waive080,
                                 std::string& digits) const {
  if (!ValidatePhone(call.Text(0), 8, 30, true, digits)) return {kErrInvalidArgument, 1};
  const UserPosRow own = Own();
  const int code = CheckCalleePolicy(digits, kCalleePolicy,
                                     {DigitsOf(own.szPhone), own.bInternationalCall != 0});
  // Only the special-number refusal is lifted, and only for these two prefixes; any other policy
  // code still stands. CallStart asks for this waiver, while the conference methods do not, so an
  // 080 number refused as special can be dialled directly but not staged.
  if (code == kErrSpecialNumber && waive080 && StartsWithAny(digits, {"060", "080"})) return {};
  // A zero code passes through as success, which is why callers test only err.
  return {code, 0};
}

MethodResult CCalls::CallStart(const FeatureCall& call) {
  std::string callee;
  if (MethodResult r = CheckCallee(call, true, callee); r.err) return r;
  const UserPosRow own = Own();
  const std::string ld = LongDistancePrefix(DigitsOf(own.szPhone), callee, own.szLdSaupja);
  const auto c = s_.engine.RequestCtx();
  return Sent(
      s_.engine.Sender().SendClickToCall(c.ctx(), own.szPhone, callee, ld, InAddress(callee)),
      s_.engine.Requests());
}

MethodResult CCalls::CalleeAdd(const FeatureCall& call) {
  std::string callee;
  if (MethodResult r = CheckCallee(call, false, callee); r.err) return r;
  std::lock_guard<std::mutex> lock(mu_);
  // Checked after the number itself, so a bad number is reported as such even when the list is
  // full. The detail carries the limit.
  if (callees_.size() >= kConferenceCalleeMax) return {kErrListFull, kConferenceCalleeMax};
  callees_.push_back(std::move(callee));
  return {};
}

MethodResult CCalls::MultiCallStart() {
  std::vector<std::string> callees;
  {
    // Works on a copy so that the lock is not held during the send. The staged list stays as it is
    // afterwards; ClearStaging is what empties it.
    std::lock_guard<std::mutex> lock(mu_);
    callees = callees_;
  }
  const int n = static_cast<int>(callees.size());
  // The detail is the actual count: a single staged callee gives kErrListCount with 1.
  if (n < 2 || n > kConferenceCalleeMax) return {kErrListCount, n};
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendConfCall(c.ctx(), Own().szPhone, callees),
              s_.engine.Requests());
}

MethodResult CCalls::MemberAdd(const FeatureCall& call) {
  std::string callee;
  if (MethodResult r = CheckCallee(call, false, callee); r.err) return r;
  const auto c = s_.engine.RequestCtx();
  return Sent(
      s_.engine.Sender().SendConfMemberAdd(c.ctx(), conferenceId_.load(), callee, Own().szPhone),
      s_.engine.Requests());
}

MethodResult CCalls::MemberOut(const FeatureCall& call) {
  std::string member;
  if (!ValidatePhone(call.Text(0), 8, 30, true, member)) return {kErrInvalidArgument, 1};
  const UserPosRow own = Own();
  // Both sides are compared as digits, so the formatting of the stored number does not matter. A
  // match is refused here and no request is sent.
  if (member == DigitsOf(own.szPhone)) return {kErrMemberOutOwnNumber, 1};
  const auto c = s_.engine.RequestCtx();
  return Sent(s_.engine.Sender().SendConfOut(c.ctx(), conferenceId_.load(), member, own.szPhone),
              s_.engine.Requests());
}

// ---- Answers and notices (dispatcher) ------------------------------------------

bool CCalls::StoreNewest(int position, const std::vector<std::string>& times, bool needMarker) {
  std::string loaded;
  const bool known = LoadSeenTime(kSeenKindCall, position, loaded) == kSeenOk;
  // Leaves before anything is saved, so a call list never creates the first marker; an arrival
  // notice, which passes needMarker as false, can.
  if (needMarker && !known) return false;
  // The empty string sorts below every padded time, so without a marker the first time always
  // wins.
  std::string newest = known ? MarkerForm(loaded) : std::string();
  const std::string before = newest;
  for (const std::string& t : times) newest = std::max(newest, MarkerForm(t));
  // Writes only when the marker moves forward. A late notice with an older time leaves newest
  // equal to before, and nothing is saved.
  if (!newest.empty() && newest != before)
    SaveSeenTime(kSeenKindCall, s_.engine.LoginResult().nEntryId, position, newest, "");
  // True says the marker condition was met, not that something was written.
  return true;
}

// Updates state only and raises no events. Answers count only with a nonzero seqNo, whereas
// notices are taken without one.
void CCalls::Handle(DispatchedMessage& m) {
  if (!m.entry) return;
  switch (m.op) {
    case OP_CLICKTOCONFCALL:
      // A refused start resets the id to zero, so later member requests do not carry the id of an
      // earlier conference.
      if (const auto* r = RecordAs<ConfCallRecord>(m.op, m.record); r && m.seqNo)
        conferenceId_ = r->nResult == 0 ? r->nConferenceId : 0;
      return;
    case OP_CLICKTOCALL_RECV_NOTI:
      if (const auto* r = RecordAs<CallRecvNotiRecord>(m.op, m.record);
          r && r->nResult == 0 && s_.engine.Flags().phoneSelected)
        StoreNewest(NoticePosition(r->nPosition), {r->szCallTime}, false);
      return;
    case OP_CALLLOG_UPDATE_NOTI:
      if (const auto* r = RecordAs<CallLogUpdateNotiRecord>(m.op, m.record);
          r && r->nResult == 0 && s_.engine.Flags().phoneSelected)
        StoreNewest(NoticePosition(r->nPosition), {r->szCallTime}, false);
      return;
    case OP_CALLLOG_LIST: {
      // Not const, because clearing the rows is how Handle tells Raise to stay silent.
      auto* r = RecordAs<CallLogListRecord>(m.op, m.record);
      if (!r || r->nResult != 0 || !m.seqNo || !s_.engine.Flags().phoneSelected) return;
      std::vector<std::string> times;
      for (const CallLogRow& row : r->rows) times.emplace_back(row.szCallTime);
      // Without a marker the list cannot be told apart from calls the host
      // already saw: nothing is reported.
      if (!StoreNewest(r->nPosition, times, true)) r->rows.clear();
      return;
    }
    default:
      return;
  }
}

// Reads the record as Handle left it. Answers to the start and member requests are reported on
// failure too, with the result as first argument, so the host learns of refusals.
void CCalls::Raise(const DispatchedMessage& m) {
  if (!m.entry) return;
  const bool selected = s_.engine.Flags().phoneSelected;
  switch (m.op) {
    case OP_CLICKTOCALL:
      if (m.seqNo) s_.events.Raise({kEntryCallStart, {EventResult(RecordResult(m.record))}, {}});
      return;
    case OP_CLICKTOCONFCALL:
      if (m.seqNo)
        s_.events.Raise({kEntryMultiCallStart, {EventResult(RecordResult(m.record))}, {}});
      return;
    case OP_CLICKTOCONFCALL_MEMBER_ADD:
      if (const auto* r = RecordAs<ConfCallMemberAddRecord>(m.op, m.record); r && m.seqNo)
        s_.events.Raise({kEntryMemberAdd, {EventResult(r->nResult), r->szRecvPhone}, {}});
      return;
    case OP_CLICKTOCONFCALL_OUT:
      if (const auto* r = RecordAs<ConfCallMemberRecord>(m.op, m.record); r && m.seqNo)
        s_.events.Raise({kEntryMemberOut, {EventResult(r->nResult), r->szPhone}, {}});
      return;
    case OP_CLICKTOCONFCALL_PROCESS_NOTI:
      // Needs neither a seqNo nor a selected phone, unlike the other cases here.
      if (const auto* r = RecordAs<ConfCallProcessNotiRecord>(m.op, m.record))
        s_.events.Raise({kEntryProcessNoti, {r->szRecvPhone, r->nCallReport}, {}});
      return;
    case OP_CLICKTOCALL_RECV_NOTI:
      if (const auto* r = RecordAs<CallRecvNotiRecord>(m.op, m.record); r && selected) {
        // One notice feeds two events with identical arguments; the alarm type alone decides which
        // entry is called.
        s_.events.Raise(
            {r->nAlarmType == kAlarmVoiceBox ? kEntryVBoxRecvNoti : kEntryCallRecvNoti,
             {r->szCallTime, r->szSendPhone, r->szRecvPhone, r->nAlarmType, r->nCallAct},
             {}});
      }
      return;
    case OP_CALLLOG_UPDATE_NOTI:
      if (const auto* r = RecordAs<CallLogUpdateNotiRecord>(m.op, m.record); r && selected) {
        // The direction goes out as text here, while the rows of the offline list carry it as the
        // raw number.
        s_.events.Raise({kEntryCallLogNoti,
                         {r->szCallTime, Direction(r->nCallDirection), r->szSendPhone,
                          r->szRecvPhone, r->nCallResult},
                         {}});
      }
      return;
    case OP_CALLLOG_LIST: {
      const auto* r = RecordAs<CallLogListRecord>(m.op, m.record);
      // A failed or empty list raises nothing at all, so the host gets no event with a count of
      // zero.
      if (!r || !m.seqNo || !selected || r->nResult != 0 || r->rows.empty()) return;
      FeatureEvent ev{kEntryOfflineCallLog, {static_cast<int>(r->rows.size())}, {}};
      for (const CallLogRow& row : r->rows)
        ev.rows.push_back({row.szCallTime, row.nCallDirection, row.szSendPhone, row.szRecvPhone,
                           row.nCallResult});
      s_.events.Raise(ev);
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Gives the carrier prefix only for a call between different areas. From "0212345678" to
// "0311234567" the areas are "002" and "031", no exempt prefix matches, and ldSaupja is returned
// as it stands, even if empty.
std::string LongDistancePrefix(std::string_view own, std::string_view callee,
                               std::string_view ldSaupja) {
  if (Area(own) == Area(callee)) return {};
  if (StartsWithAny(callee, {"010", "011", "012", "016", "017", "018", "019"})) return {};
  // These numbers have no area of their own. Without this line "15881234" would count as area
  // "158", differ from the caller's and wrongly get the prefix.
  if (StartsWithAny(callee, {"1588", "1577", "0502", "060", "080", "070"})) return {};
  return std::string(ldSaupja);
}

std::unique_ptr<CFeature> MakeCallsFeature(FeatureServices& services) {
  return std::make_unique<CCalls>(services);
}

}  // namespace vonaril
