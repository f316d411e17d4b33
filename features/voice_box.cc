/*
 * Serves the host's voice box calls and turns the operator's answers into host events. Call finds
 * the method by member id, and the method checks its arguments or the price plan before it sends a
 * request or starts a download. A list answer feeds both Handle, which keeps the voice address
 * that later SaveFile calls build on, and Raise, which passes the rows to the host. The host's
 * thread and the dispatcher share this state, so one mutex guards it, and it is copied out before
 * any sending or downloading.
 */
#include "features/voice_box.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "features/gathered.h"
#include "features/member_table.h"
#include "features/validation.h"
#include "features/voice_errors.h"
#include "features/voice_members.h"
#include "features/voice_time.h"
#include "features/wav.h"
#include "protocol/codes.h"
#include "session/zav_adi_session.h"

namespace vonaril {
namespace {

namespace ids = voice_ids;

constexpr int kMaxStaged = 100;
constexpr int kMinPathLen = 4, kMaxPathLen = 260;

class CVoiceBox final : public CFeature {
 public:
  explicit CVoiceBox(FeatureServices& s) : s_(s), base_(InitialVoiceBaseUrl(s.serviceHost)) {}

  bool Call(const FeatureCall& call, MethodResult& out) override {
    static constexpr MemberEntry<CVoiceBox> kMembers[] = {
        {ids::kVBoxList, &CVoiceBox::List},
        {ids::kVBoxSaveFile, &CVoiceBox::SaveFile},
        {ids::kVBoxDeleteAdd, &CVoiceBox::DeleteAdd},
        {ids::kVBoxDelete, &CVoiceBox::Delete},
    };
    return CallMember(*this, kMembers, call, out);
  }

  // For any other list the answer is false and count stays untouched.
  bool StagedCount(StagingList list, int& count) const override {
    if (list != kListVBoxDelete) return false;
    std::lock_guard<std::mutex> lock(mu_);
    count = static_cast<int>(staged_.size());
    return true;
  }

  bool ClearStaging(StagingList list) override {
    if (list != kListVBoxDelete) return false;
    std::lock_guard<std::mutex> lock(mu_);
    staged_.clear();
    return true;
  }

  // A message with sequence number 0 is ignored, here and in Raise.
  void Handle(DispatchedMessage& m) override {
    if (m.op != OP_VMS_LIST || m.seqNo == 0) return;
    const auto* r = RecordAs<VmsListRecord>(m.op, m.record);
    // Row 0 is read only after the empty check; a missing record, no rows or an empty address all
    // keep the old base.
    if (!r || r->rows.empty() || r->rows.front().szUrlVoice[0] == '\0') return;
    std::lock_guard<std::mutex> lock(mu_);
    base_ = r->rows.front().szUrlVoice;
  }

  void Raise(const DispatchedMessage& m) override {
    if (m.seqNo == 0) return;
    if (m.op == OP_VMS_LIST) {
      const auto* r = RecordAs<VmsListRecord>(m.op, m.record);
      FeatureEvent ev{ids::kEntryVBoxList, {}, {}};
      if (r) {
        for (const VmsRow& row : r->rows)
          ev.rows.push_back(
              {row.szSendTime, row.szSendPhone, row.nPlayTime, row.szUrlVoice, row.bDataCheck});
      }
      // The arguments are the result and the row count; without a readable record the host gets -1
      // and 0 rows.
      ev.args = {r ? r->nResult : -1, static_cast<int>(ev.rows.size())};
      s_.events.Raise(ev);
    } else if (m.op == OP_VMS_DEL) {
      s_.events.Raise(GatheredEvent<VmsDelRecord>(
          ids::kEntryVBoxDelete, m, [](const VmsDelRecord& r) { return EventRow{r.szSendTime}; }));
    }
  }

 private:
  // The price-plan check: the free plan (price code 1) has no voice box.
  bool FreePlan() const {
    // Without a current phone the plan is unknown and counts as free, so the call is refused.
    const std::optional<UserPosRow> phone = s_.engine.CurrentPhone();
    return !phone || phone->nPriceCode < 2;
  }

  // The length must be 20 both before and after non-digits are removed, so a single separator is
  // enough to refuse the time: 20 bytes with one dash leave 19 digits.
  static bool CallTime(const std::optional<std::string>& arg, std::string& out) {
    return ValidatePhone(arg, 20, 20, true, out);
  }

  MethodResult List(const FeatureCall& call) {
    if (FreePlan()) return {kErrFreePricePlan, 0};
    const std::optional<std::string> since = ListStartTime(call.Text(0), true);
    if (!since) return {kErrInvalidArgument, 1};
    const CZavAdiSession::Context ctx = s_.engine.RequestCtx();
    const RequestResult r = s_.engine.Sender().SendVmsList(ctx.ctx(), 0, *since);
    return {r.nErr, 0};
  }

  // The second value of an error tells the host more: the number of the bad argument, or the
  // detail of the failed download or conversion.
  MethodResult SaveFile(const FeatureCall& call) {
    if (FreePlan()) return {kErrFreePricePlan, 0};
    std::string time, path;
    if (!CallTime(call.Text(0), time)) return {kErrInvalidArgument, 1};
    if (!ValidatePhone(call.Text(1), kMinPathLen, kMaxPathLen, false, path))
      return {kErrInvalidArgument, 2};
    std::string base;
    {
      // Copied under the lock and then released, because the download can take long and Handle
      // needs the same lock on the dispatcher.
      std::lock_guard<std::mutex> lock(mu_);
      base = base_;
    }
    // Large enough: the fixed text takes 30 characters, the position at most 11 and the checked
    // time 20, which makes 61 and the terminator.
    char query[96];
    std::snprintf(query, sizeof query, "?pid=%d&voicemessagetype=2&time=%s",
                  s_.engine.RequestCtx().positionCode, time.c_str());
    const SaveVoiceResult r = DownloadAndConvert(base + query, kAdpcm, path, ReadDownloadOptions());
    // A failed download is told apart first; every other nonzero result is reported as a
    // conversion error.
    if (r.result == kDownloadFailed) return {kErrVBoxDownload, r.detail};
    if (r.result != 0) return {kErrVBoxConvert, r.detail};
    return {};
  }

  MethodResult DeleteAdd(const FeatureCall& call) {
    std::string time;
    if (!CallTime(call.Text(0), time)) return {kErrInvalidArgument, 1};
    std::lock_guard<std::mutex> lock(mu_);
    // Checked under the same lock as the push, so the list cannot grow past the limit between the
    // two.
    if (static_cast<int>(staged_.size()) >= kMaxStaged) return {kErrListFull, kMaxStaged};
    staged_.push_back(std::move(time));
    return {};
  }

  // Works on a copy and leaves the staged times in place; ClearStaging is what empties them.
  MethodResult Delete(const FeatureCall&) {
    if (FreePlan()) return {kErrFreePricePlan, 0};
    std::vector<std::string> times;
    {
      std::lock_guard<std::mutex> lock(mu_);
      times = staged_;
    }
    const int n = static_cast<int>(times.size());
    // DeleteAdd already stops at 100, so in practice this refuses an empty list.
    if (n < 1 || n > kMaxStaged) return {kErrListCount, n};
    const RequestResult r = s_.engine.Sender().SendVmsDel(s_.engine.RequestCtx().ctx(), times);
    return {r.nErr, 0};
  }

  FeatureServices& s_;
  mutable std::mutex mu_;
  std::string base_;  // under mu_
  // Under mu_ as well. Each entry is 20 digits, in the order added, and a time added twice is kept
  // twice.
  std::vector<std::string> staged_;
};

}  // namespace

std::string InitialVoiceBaseUrl(const std::string& serviceHost) {
  return "http://" + serviceHost + ":43212/pcphone/VoiceMessageLinker";
}

std::unique_ptr<CFeature> MakeVoiceBox(FeatureServices& services) {
  return std::make_unique<CVoiceBox>(services);
}

}  // namespace vonaril
