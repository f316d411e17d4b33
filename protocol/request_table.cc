/*
 * Implements the table that tracks requests in flight and the timer that spaces out repeated
 * calls. Register opens an entry under the next number, AddPending and ReleasePending keep its
 * packet count, and StoreResult files each answer under the rule its operation belongs to, until
 * Take or Remove empties the slot. The two operation lists decide whether an answer is copied or
 * merely pointed at, so the storing and reading sides must consult the same lists. The throttle
 * shares no state with the table; it compares local-time stamps through the calendar arithmetic
 * below.
 */
#include "protocol/request_table.h"

#include <algorithm>
#include <cstdint>

namespace vonaril {
namespace {

// Numbers run 1..999 and then start again at 1.
constexpr std::uint16_t kLastSeqNo = 999;

// Must stay disjoint from kSingleRecordOps: StoreResult tests this list first, so an operation in
// both would be gathered.
constexpr int kMultiItemOps[] = {33,  35,  37,  41,  61,  73,  111, 113, 202, 203,
                                 204, 212, 213, 214, 234, 237, 238, 244, 324};

// Inclusive ranges of the operations whose entries point at the parser's record.
struct OpRange {
  int first, last;
};
constexpr OpRange kSingleRecordOps[] = {
    {1, 4},     {7, 10},    {11, 11},   {14, 14},   {20, 20},   {22, 24},   {30, 32},
    {34, 34},   {36, 36},   {38, 40},   {60, 60},   {70, 71},   {100, 104}, {106, 108},
    {110, 110}, {119, 124}, {201, 201}, {211, 211}, {215, 218}, {220, 222}, {231, 233},
    {236, 236}, {241, 243}, {300, 300}, {306, 308}, {312, 312}, {320, 323}, {325, 325},
    {327, 329}, {331, 331}, {408, 412}, {420, 420}, {441, 443},
};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian), for any
// field values; months outside 1..12 are carried into the year.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Carries whole years out of the month, rounding down: month 0 of 2024 becomes December 2023,
  // and month 13 becomes January 2025.
  y += (m - 1) >= 0 ? (m - 1) / 12 : -((12 - m) / 12);
  m = ((m - 1) % 12 + 12) % 12 + 1;
  // Years are counted from March, which puts the leap day last; January and February therefore
  // belong to the year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day within the March-based year: 1 March gives 0 and 1 January gives 306.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days. The constant shifts day 0 from 1 March of year 0 to
  // 1970-01-01.
  return era * 146097 + doe - 719468;
}

// Leaves out the milliseconds, which CalendarSecondsBetween adds separately.
std::int64_t CalendarSeconds(const SYSTEMTIME& t) {
  return DaysFromCivil(t.wYear, t.wMonth, t.wDay) * 86400 + std::int64_t{t.wHour} * 3600 +
         std::int64_t{t.wMinute} * 60 + t.wSecond;
}

}  // namespace

bool IsMultiItemOp(int op) {
  return std::find(std::begin(kMultiItemOps), std::end(kMultiItemOps), op) !=
         std::end(kMultiItemOps);
}

bool IsSingleRecordOp(int op) {
  for (const OpRange& r : kSingleRecordOps)
    if (op >= r.first && op <= r.last) return true;
  return false;
}

// The cast relies on StoreResult keeping nRespOpCode and pResult in step. A multi-item request
// with no answer yet also gives null.
const GatheredList* GatheredOf(const FinishedRequest& done) {
  return IsMultiItemOp(done.nRespOpCode) ? static_cast<const GatheredList*>(done.pResult) : nullptr;
}

// The caller must hold mu_. The mutex is not recursive, so the public methods share this helper
// instead of calling one another.
RequestEntry* CRequestTable::FindLocked(std::uint16_t seqNo) const {
  return seqNo < entries_.size() ? entries_[seqNo].get() : nullptr;
}

std::uint16_t CRequestTable::Register(int op, int notify, int requestId, int pending) {
  std::lock_guard<std::mutex> lock(mu_);
  last_ = last_ >= kLastSeqNo ? 1 : static_cast<std::uint16_t>(last_ + 1);
  const std::uint16_t seq = last_;
  std::unique_ptr<RequestEntry>& slot = entries_[seq];
  if (!slot) {  // else the entry still under seq stays
    slot = std::make_unique<RequestEntry>();
    slot->nOpCode = op;
    slot->nSeqNo = seq;
    slot->bNotify = notify;
    slot->nRequestId = requestId;
    slot->nRespOpCode = op;
    ++size_;
  }
  // Added under the lock that created the entry, so no other thread can see the new entry before
  // its packets are counted.
  slot->nPending = static_cast<std::uint16_t>(slot->nPending + pending);
  return seq;
}

int CRequestTable::AddPending(std::uint16_t seqNo) {
  std::lock_guard<std::mutex> lock(mu_);
  RequestEntry* found = FindLocked(seqNo);
  if (!found) return 0;
  RequestEntry& e = *found;
  e.nPending = static_cast<std::uint16_t>(e.nPending + 1);
  return e.nPending;
}

std::int16_t CRequestTable::ReleasePending(std::uint16_t seqNo) {
  std::lock_guard<std::mutex> lock(mu_);
  RequestEntry* found = FindLocked(seqNo);
  if (!found) return 0;
  RequestEntry& e = *found;
  // Going below zero wraps: 0 is stored as 65535, which the signed cast returns as -1.
  e.nPending = static_cast<std::uint16_t>(e.nPending - 1);
  return static_cast<std::int16_t>(e.nPending);
}

int CRequestTable::StoreResult(std::uint16_t seqNo, int respOp, const void* record) {
  std::lock_guard<std::mutex> lock(mu_);
  RequestEntry* found = FindLocked(seqNo);
  if (!found) return -1;
  RequestEntry& e = *found;
  // Set before the operation is classified, so an unsupported answer is recorded too.
  e.nRespOpCode = respOp;
  if (IsMultiItemOp(respOp)) {
    if (RecordPtr copy = CopyRecord(respOp, record)) e.gathered.push_back(std::move(copy));
    // This address survives Take, which moves the owning pointer and not the entry itself.
    e.pResult = &e.gathered;
    return 0;
  }
  if (IsSingleRecordOp(respOp)) {
    // A later answer replaces the pointer; nothing is copied or freed here.
    e.pResult = record;
    return 0;
  }
  // Whatever pResult held belongs to another operation; a reader that goes by
  // nRespOpCode must not take it for a record of this one.
  e.pResult = nullptr;
  return kErrUnsupportedOp;
}

std::optional<RequestInfo> CRequestTable::Find(std::uint16_t seqNo) const {
  std::lock_guard<std::mutex> lock(mu_);
  RequestEntry* found = FindLocked(seqNo);
  if (!found) return std::nullopt;
  const RequestEntry& e = *found;
  // Filled under one lock, so the fields agree with each other, though the entry may change once
  // this returns.
  RequestInfo info;
  info.nOpCode = e.nOpCode;
  info.nSeqNo = e.nSeqNo;
  info.nPending = e.nPending;
  info.bNotify = e.bNotify;
  info.nRequestId = e.nRequestId;
  info.nRespOpCode = e.nRespOpCode;
  info.nEventRequestId = e.nEventRequestId;
  info.bHasResult = e.pResult != nullptr;
  info.nGathered = e.gathered.size();
  return info;
}

bool CRequestTable::SetNotify(std::uint16_t seqNo, int notify) {
  std::lock_guard<std::mutex> lock(mu_);
  RequestEntry* found = FindLocked(seqNo);
  if (!found) return false;
  found->bNotify = notify;
  return true;
}

std::unique_ptr<RequestEntry> CRequestTable::Take(std::uint16_t seqNo) {
  std::lock_guard<std::mutex> lock(mu_);
  RequestEntry* found = FindLocked(seqNo);
  if (!found) return nullptr;
  --size_;
  // The move leaves the slot null, which lets Register record a new entry when the number comes
  // round again.
  return std::move(entries_[seqNo]);
}

GatheredList CRequestTable::TakeGathered(std::uint16_t seqNo) {
  std::lock_guard<std::mutex> lock(mu_);
  RequestEntry* found = FindLocked(seqNo);
  if (!found) return {};
  RequestEntry& e = *found;
  GatheredList out = std::move(e.gathered);
  e.gathered.clear();
  // Without this, a reader would find an emptied list presented as a result. The next multi-item
  // answer sets the pointer again.
  if (e.pResult == &e.gathered) e.pResult = nullptr;
  return out;
}

void CRequestTable::Remove(std::uint16_t seqNo) {
  std::unique_ptr<RequestEntry> doomed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!FindLocked(seqNo)) return;
    --size_;
    doomed = std::move(entries_[seqNo]);
  }
  // The copies are freed outside the lock.
}

void CRequestTable::Clear() {
  // Declared outside the locked block so the entries are destroyed after the unlock. last_ is
  // untouched, so numbering continues where it was.
  std::vector<std::unique_ptr<RequestEntry>> doomed;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (std::unique_ptr<RequestEntry>& slot : entries_)
      if (slot) doomed.push_back(std::move(slot));
    size_ = 0;
  }
}

std::size_t CRequestTable::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return size_;
}

double CalendarSecondsBetween(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  const std::int64_t whole = CalendarSeconds(b) - CalendarSeconds(a);
  // May be negative: from 10:00:00.900 to 10:00:01.100 is 1 whole second plus -200 ms, giving 0.8.
  const int millis = static_cast<int>(b.wMilliseconds) - static_cast<int>(a.wMilliseconds);
  return static_cast<double>(whole) + 0.001 * millis;
}

CCallThrottle::CCallThrottle() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  Reset(now);
}

void CCallThrottle::Reset(const SYSTEMTIME& now) {
  SYSTEMTIME start{};
  // A start at least a full year back lets the first Check of each slot pass a short interval such
  // as kCallMinInterval.
  start.wYear = static_cast<WORD>(now.wYear - 1);
  start.wMonth = 1;
  start.wDay = 1;
  // 1 January of that year, for a stamp that is read back whole: day of week by
  // the same calendar (1970-01-01 was a Thursday).
  const std::int64_t days = DaysFromCivil(start.wYear, 1, 1);
  // Sunday is 0. Adding 7 keeps the remainder positive for days before 1970. For 2024-01-01, day
  // 19723 leaves 4, and 15 % 7 gives 1, Monday.
  start.wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);
  std::fill(std::begin(slots_), std::end(slots_), start);
}

double CCallThrottle::Check(int slot, const SYSTEMTIME& now, double minSeconds) {
  if (slot < 0 || slot >= kCallSlotCount) return kBadSlotElapsed;
  const double elapsed = CalendarSecondsBetween(slots_[slot], now);
  // A refused call leaves the stamp alone, so retries do not prolong the wait. With a 1.0 minimum
  // and calls at 0, 0.6 and 1.1 seconds, the second is refused and the third passes, measured from
  // 0.
  if (elapsed >= minSeconds) slots_[slot] = now;
  return elapsed;
}

SYSTEMTIME CCallThrottle::Slot(int slot) const {
  if (slot < 0 || slot >= kCallSlotCount) return SYSTEMTIME{};
  return slots_[slot];
}

}  // namespace vonaril
