// Outstanding gateway requests by sequence number, and the per-method call throttle.
//
// CRequestTable hands out the sequence numbers (1 to 999, then 1 again; never 0)
// and keeps one RequestEntry per outstanding request. Every public operation
// takes the table's one lock for its whole run, so the host's thread (Register,
// AddPending) and the dispatch thread (StoreResult, ReleasePending, Find, Take,
// Remove) may call it at the same time.
//
// Ownership. The table owns its entries. An entry of a multi-item operation
// (IsMultiItemOp) owns the copies it gathers, one per answered packet, in
// arrival order. An entry of a single-record operation only points at the
// record that the packet parser built: that pointer is valid on the dispatch
// thread until the parser's Reset, and nowhere else.
//
// No call hands out a pointer into the table. Find returns a copy of an entry's
// scalar fields; Take removes an entry and moves it, with its gathered list, to
// the caller, who then owns it outright. The dispatcher finishes a request with
// Take: it applies the debug overrides, runs the response handlers (which may
// change bNotify on the taken entry) and hands Finished() to the event
// delivery, all without touching the table again.
//
// CCallThrottle is used from the host's thread only and has no lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/clock.h"
#include "protocol/record.h"
#include "protocol/result_codes.h"

namespace vonaril {

// Operations whose entries gather a copy of every answer.
bool IsMultiItemOp(int op);
// Operations whose entries point at the parser's record.
bool IsSingleRecordOp(int op);

// The gathered answers of a multi-item request. Each copy carries its own
// operation in its deleter (get_deleter().op); readers check it before casting.
using GatheredList = std::vector<RecordPtr>;

// What the event delivery receives for a finished request. pResult is the
// record of nRespOpCode; when nRespOpCode is a multi-item operation it is a
// const GatheredList* instead (use GatheredOf). Borrowed: valid while the
// entry it came from lives (and, for a single record, until the parser's Reset).
struct FinishedRequest {
  int nRespOpCode = 0;
  int nEventRequestId = 0;
  const void* pResult = nullptr;
};

// The gathered list of a finished multi-item request, or null.
const GatheredList* GatheredOf(const FinishedRequest& done);

struct RequestEntry {
  int nOpCode = 0;
  std::uint16_t nSeqNo = 0;
  std::uint16_t nPending = 0;
  int bNotify = 0;
  int nRequestId = 0;
  int nRespOpCode = 0;
  int nEventRequestId = 0;
  // Single-record operations: the parser's record (not owned). Multi-item
  // operations: &gathered once the first answer arrived.
  const void* pResult = nullptr;
  GatheredList gathered;

  RequestEntry() = default;
  RequestEntry(const RequestEntry&) = delete;
  RequestEntry& operator=(const RequestEntry&) = delete;

  FinishedRequest Finished() const { return {nRespOpCode, nEventRequestId, pResult}; }
};

// A copy of an entry's scalar fields, as Find returns it.
struct RequestInfo {
  int nOpCode = 0;
  std::uint16_t nSeqNo = 0;
  std::uint16_t nPending = 0;
  int bNotify = 0;
  int nRequestId = 0;
  int nRespOpCode = 0;
  int nEventRequestId = 0;
  bool bHasResult = false;    // a record was stored (or at least one copy gathered)
  std::size_t nGathered = 0;  // copies gathered so far
};

class CRequestTable {
 public:
  CRequestTable() = default;
  CRequestTable(const CRequestTable&) = delete;
  CRequestTable& operator=(const CRequestTable&) = delete;
  ~CRequestTable() { Clear(); }

  // The next sequence number. A new entry (op, notify, requestId) is recorded
  // under it unless an entry with that number still exists, which then stays
  // as it was; the number is returned either way. pending is added to the
  // entry's nPending (as that many AddPending calls would).
  std::uint16_t Register(int op, int notify, int requestId, int pending = 0);

  // nPending + 1, or 0 when there is no entry.
  int AddPending(std::uint16_t seqNo);

  // nPending - 1 read as a signed 16-bit count (an answer beyond the packets
  // counted gives -1), or 0 when there is no entry. Below 1: the request is
  // finished.
  std::int16_t ReleasePending(std::uint16_t seqNo);

  // 0; -1 when there is no entry; kErrUnsupportedOp after setting nRespOpCode.
  // A multi-item operation appends CopyRecord(respOp, record); a single-record
  // operation stores the pointer (not owned).
  int StoreResult(std::uint16_t seqNo, int respOp, const void* record);

  std::optional<RequestInfo> Find(std::uint16_t seqNo) const;

  // Sets bNotify of an entry still in the table; false when there is none.
  bool SetNotify(std::uint16_t seqNo, int notify);

  // Removes the entry and hands it over; null when there is none.
  std::unique_ptr<RequestEntry> Take(std::uint16_t seqNo);

  // Moves the gathered copies out of an entry that stays in the table (the
  // notification entry, which lives for the whole session); empty when none.
  GatheredList TakeGathered(std::uint16_t seqNo);

  // Frees the entry and what it owns; a missing entry is ignored.
  void Remove(std::uint16_t seqNo);

  void Clear();

  std::size_t Size() const;

 private:
  mutable std::mutex mu_;
  std::uint16_t last_ = 0;
  // By sequence number (1..999; slot 0 stays empty), so that a request is
  // found without a search.
  std::array<std::unique_ptr<RequestEntry>, 1000> entries_;
  std::size_t size_ = 0;

  RequestEntry* FindLocked(std::uint16_t seqNo) const;
};

// The call-rate slot of each guarded IZavAdi method, named after it; methods
// that share a slot share its constant. Slots 1 and 2 belong to no method.
enum CallSlot : int {
  kSlotLogin = 0,
  kSlotSetUsingPhone = 3,
  kSlotOpenUrlAuthenticatePc = 4,
  kSlotCallConfGetInfo = 5,
  kSlotCallConfStateNormal = 6,
  kSlotCallConfStateReject = 7,
  kSlotCallConfStateAbsence = 8,
  kSlotCallConfOffline = 9,
  kSlotCallConfCallBusy = 10,
  kSlotCallConfCallForwardNoAnswer = 11,
  kSlotCallConfSmsForwardMissCall = 12,
  kSlotCallConfBlockingList = 13,
  kSlotCallConfBlocking = 14,
  kSlotCallConfBlockingDelete = 15,
  kSlotCallConfUserMentGet = 16,
  kSlotCallConfUserMentSet = 17,
  kSlotCallConfPermitCallRecvNoti = 18,
  kSlotCallStart = 19,
  kSlotMultiCallStart = 20,
  kSlotMultiCallMemberAdd = 21,
  kSlotMultiCallMemberOut = 22,
  kSlotVBoxList = 23,
  kSlotVBoxSaveFile = 24,
  kSlotVBoxDelete = 25,
  kSlotSmsLimitSendCntGetInfo = 26,
  kSlotSmsFreeCntGetInfo = 27,
  kSlotSmsSendReserve = 28,  // SMS_Send and SMS_Reserve
  kSlotOpenUrlAuthenticatePhoneOwner = 29,
  kSlotSmsSendBoxList = 30,
  kSlotSmsReserveBoxList = 31,
  kSlotSmsRecvBoxList = 32,
  kSlotSmsSendBoxDelete = 33,
  kSlotSmsReserveBoxDelete = 34,
  kSlotSmsRecvBoxDelete = 35,
  kSlotVoiceMsgLimitSendCntGetInfo = 36,
  kSlotVoiceMsgPrelistenSaveFile = 37,
  kSlotVoiceMsgSend = 38,  // VoiceMsg_Send_TTS, VoiceMsg_Send_Record and VoiceMsg_Send_Poll
  kSlotVoiceMsgList = 39,
  kSlotVoiceMsgOpenUrlResult = 40,
  kSlotVoiceMsgDelete = 41,
};

inline constexpr int kCallSlotCount = 42;

// The minimum interval of every guarded method, in seconds.
inline constexpr double kCallMinInterval = 1.0;

// What Check returns for a slot outside 0..41: below any interval, so the
// caller refuses the call.
inline constexpr double kBadSlotElapsed = -1.0e9;

// Seconds from a to b by the calendar: both stamps as whole seconds from their
// year, month, day, hour, minute and second, subtracted, plus 0.001 times the
// difference of the milliseconds. Negative when b is before a.
double CalendarSecondsBetween(const SYSTEMTIME& a, const SYSTEMTIME& b);

class CCallThrottle {
 public:
  // Every slot at 1 January of the year before GetLocalTime's, 00:00:00.000.
  CCallThrottle();
  // The same, from the given local time.
  void Reset(const SYSTEMTIME& now);

  // Elapsed seconds from the slot's stamp to now; when they reach minSeconds
  // the slot takes now. A result below minSeconds is a refusal.
  double Check(int slot, const SYSTEMTIME& now, double minSeconds);

  // The slot's stamp; a zeroed stamp for a slot out of range.
  SYSTEMTIME Slot(int slot) const;

 private:
  SYSTEMTIME slots_[kCallSlotCount];
};

}  // namespace vonaril
