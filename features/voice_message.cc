/*
 * Implements the voice messages: staging recipients and ids, three kinds of send, lists, deletion,
 * result pages and speech previews. A send takes two steps: Send stores a snapshot under the
 * number of a check request, and Handle sends the message once the check is passed. Raise turns
 * answers and pushes into host events. A preview's save path waits under its request's number
 * until the answer comes; its event then runs on a runner of its own, where SavePrelisten finds
 * the path. One mutex guards the lists, the maps and the current preview path.
 */
#include "features/voice_message.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "features/delayed_runner.h"
#include "features/gathered.h"
#include "features/member_table.h"
#include "features/service_page.h"
#include "features/validation.h"
#include "features/voice_errors.h"
#include "features/voice_file.h"
#include "features/voice_members.h"
#include "features/voice_time.h"
#include "features/wav.h"
#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "protocol/codes.h"
#include "session/zav_adi_session.h"

namespace vonaril {
namespace {

namespace ids = voice_ids;

// Held both when a number is staged and when a message is sent.
constexpr int kMaxRecipients = 128;
constexpr int kMaxStagedIds = 100;
constexpr int kMinPathLen = 4, kMaxPathLen = 260;
// A period is added after the check, so the longest example goes out with 254 bytes.
constexpr std::size_t kExampleMax = 253;
constexpr int kResultPageWidth = 940, kResultPageHeight = 840;

// The three send methods: their operation, chain and codes.
struct SendKind {
  // One row describes a send from end to end, so the shared code needs no branch for codes or
  // events. The entry reports a refused check, a message that could not be built and the final
  // result alike.
  MemberId method;
  int op;
  int requestId;
  MemberId entry;
  int checkError;
  int reserveDetail;  // argument position of the reserve time (0: no reservation)
};
// The reserve positions count from 1, as error details do: 5 and 11 stand for the arguments read
// at index 4 and 10.
constexpr SendKind kSendKinds[] = {
    {ids::kSendTts, OP_VOICEMSG_TTS, kRequestIdVoiceMsgTts, ids::kEntrySendTts,
     kErrVoiceMsgTtsCheck, 5},
    {ids::kSendRecord, OP_VOICEMSG_RECORD, kRequestIdVoiceMsgRecord, ids::kEntrySendRecord,
     kErrVoiceMsgRecordCheck, 0},
    {ids::kSendPoll, OP_VOICEMSG_POLL, kRequestIdVoiceMsgPoll, ids::kEntrySendPoll,
     kErrVoiceMsgPollCheck, 11},
};

// Null means the method is not a send, and Call goes on to the member table.
const SendKind* KindOfMethod(MemberId id) {
  for (const SendKind& k : kSendKinds)
    if (k.method == id) return &k;
  return nullptr;
}

// Null for the limit query, which uses the same check operation but has no message waiting behind
// it.
const SendKind* KindOfRequest(int requestId) {
  for (const SendKind& k : kSendKinds)
    if (k.requestId == requestId) return &k;
  return nullptr;
}

// What one send puts on the wire, fixed when the method succeeded.
struct Outgoing {
  // Points into the constant table, so it stays valid for as long as the snapshot waits.
  const SendKind* kind = nullptr;
  std::string userName, title;
  std::string content[3];
  std::string example[5];
  bool reserve = false;
  std::string reserveTime;  // 17 digits, or empty (20 zeros on the wire)
  std::vector<std::string> recipients;
};

}  // namespace

// Cuts at byte limits without splitting a two-byte character: if its lead byte is the last one
// that would fit, the whole character starts the next part. At most three parts come back, and an
// empty text gives none.
std::vector<std::string> CutPollText(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < text.size() && parts.size() < 3) {
    std::size_t end = at;
    // Whole characters only: a lead byte takes its trail byte with it.
    while (end < text.size()) {
      // A lead byte at the very end has no trail byte and counts as one, so end cannot run past
      // the text.
      const std::size_t len =
          plat::IsDBCSLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size() ? 2
                                                                                               : 1;
      if (end + len - at > kPollPartMax) break;
      end += len;
    }
    parts.push_back(text.substr(at, end - at));
    at = end;
  }
  return parts;
}

namespace {

// Methods run on the host thread, Handle and Raise on the dispatcher, and preview events on the
// runner. Shared state is reached under mu_, except stopping_, which is atomic.
class CVoiceMessage final : public CFeature {
 public:
  explicit CVoiceMessage(FeatureServices& s) : s_(s), previewRunner_(s.threads) {}
  ~CVoiceMessage() override { Stop(); }

  // A running preview download is given up; previews not yet raised are
  // dropped.
  void Stop() override {
    // Set first: a running download polls it through options.cancelled and is already told to give
    // up when the runner is stopped.
    stopping_ = true;
    previewRunner_.Stop();
  }

  bool Call(const FeatureCall& call, MethodResult& out) override {
    // Sends come first because they share one function that needs its kind as well, which the
    // entries of the member table cannot carry.
    if (const SendKind* kind = KindOfMethod(call.dispid)) {
      out = Send(*kind, call);
      return true;
    }
    static constexpr MemberEntry<CVoiceMessage> kMembers[] = {
        {ids::kLimitSendCntGetInfo, &CVoiceMessage::LimitQuery},
        {ids::kPrelistenSaveFile, &CVoiceMessage::Prelisten},
        {ids::kCalleePhoneAdd, &CVoiceMessage::CalleeAdd},
        {ids::kList, &CVoiceMessage::List},
        {ids::kOpenUrlResult, &CVoiceMessage::OpenResult},
        {ids::kDeleteAdd, &CVoiceMessage::DeleteAdd},
        {ids::kDelete, &CVoiceMessage::Delete},
    };
    return CallMember(*this, kMembers, call, out);
  }

  // False means the list belongs to another feature, which is different from a list of ours with a
  // count of 0.
  bool StagedCount(StagingList list, int& count) const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (list == kListVoiceMsgSendCallee) {
      count = static_cast<int>(callees_.size());
    } else if (list == kListVoiceMsgDelete) {
      count = static_cast<int>(deletes_.size());
    } else {
      return false;
    }
    return true;
  }

  // Clears only what is staged. A send already waiting for its check has its own copy of the
  // recipients.
  bool ClearStaging(StagingList list) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (list == kListVoiceMsgSendCallee) {
      callees_.clear();
    } else if (list == kListVoiceMsgDelete) {
      deletes_.clear();
    } else {
      return false;
    }
    return true;
  }

  // Second step of a send: takes the snapshot of the answered check and sends the message if the
  // check was passed. Answers to the limit query leave here without a kind.
  void Handle(DispatchedMessage& m) override {
    if (m.op != OP_VOICEMSG_CHECK || m.seqNo == 0) return;
    const SendKind* kind = KindOfRequest(m.entry->nRequestId);
    if (!kind) return;
    std::optional<Outgoing> out;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = sends_.find(m.seqNo);
      // Taken out whatever the result, so a refused send leaves nothing behind and a repeated
      // answer cannot send the message twice.
      if (it != sends_.end()) {
        out = std::move(it->second);
        sends_.erase(it);
      }
    }
    const auto* r = RecordAs<VoiceMsgCheckRecord>(m.op, m.record);
    // An unreadable record or a missing snapshot is treated like a refusal, so the message is not
    // sent on a doubtful answer.
    if (!out || !r || r->nResult != 0 || r->nCheckResult != 0) {
      m.entry->bNotify = 1;  // the send event reports the refused check
      return;
    }
    // Runs after the lock is released, so building the packets does not hold up the host thread's
    // staging calls.
    const int err = SendMessage(*out);
    if (err != 0) {
      // The message could not be built: the send event says so at once.
      s_.events.Raise({kind->entry, {kind->op, err, kErrNoResultCode}, {}});
    }
  }

  void Raise(const DispatchedMessage& m) override {
    // Comes before the number check, since a completion notice is raised whatever its number is.
    if (m.op == OP_VOICEMSG_COMPLETE_NOTI) {
      if (const auto* r = RecordAs<VoiceMsgCompleteNotiRecord>(m.op, m.record))
        s_.events.Raise({ids::kEntryCompleteNoti, {r->nVoiceMsgId, r->szVoiceMsgTitle}, {}});
      return;
    }
    if (m.seqNo == 0) return;
    switch (m.op) {
      case OP_VOICEMSG_CHECK:
        RaiseCheck(m);
        return;
      case OP_VOICEMSG_TTS:
      case OP_VOICEMSG_RECORD:
      case OP_VOICEMSG_POLL:
        RaiseSent(m);
        return;
      case OP_VOICEMSG_LIST:
        RaiseList(m);
        return;
      // The gathering helper turns each deletion record into a row holding its message id.
      case OP_VOICEMSG_DEL:
        s_.events.Raise(GatheredEvent<VoiceMsgDelRecord>(
            ids::kEntryDelete, m,
            [](const VoiceMsgDelRecord& r) { return EventRow{r.nVoiceMsgId}; }));
        return;
      case OP_TTS_PRE_LISTENING:
        RaisePrelisten(m);
        return;
      default:
        return;
    }
  }

  // Called back by the host while the preview event is being raised. It finds the save path set
  // for that event, then downloads and converts before returning.
  bool SavePrelisten(const std::string& url, PrelistenResult& out) override {
    std::optional<std::string> path;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The thread must match as well: a call from another thread during the preview must not
      // write to its path.
      if (raising_ && raisingThread_ == std::this_thread::get_id()) path = raising_;
    }
    if (!path) {
      // Only the preview this feature is raising has a save path.
      out = {kDownloadFailed, kDownloadWriteFailed, ""};
      return true;
    }
    // The last six characters choose the codec: an address ending in "g.711a" is A-law, anything
    // else is read as ADPCM. The length test keeps the subtraction from wrapping on a shorter
    // address.
    const bool alaw = url.size() >= 6 && url.compare(url.size() - 6, 6, "g.711a") == 0;
    DownloadOptions options = ReadDownloadOptions();
    options.totalTimeoutMs = ReadPreviewTimeoutMs();
    // Lets Stop end a download that is already running.
    options.cancelled = [this] { return stopping_.load(); };
    const SaveVoiceResult r = DownloadAndConvert(url, alaw ? kAlaw : kAdpcm, *path, options);
    // A failed download names no file; after the conversion the path is given
    // with its result.
    out = {r.result, r.detail, r.result == kDownloadFailed ? std::string() : *path};
    return true;
  }

 private:
  // ---- Methods (host thread) ------------------------------------------------

  MethodResult LimitQuery(const FeatureCall&) {
    // The same check as before a send, but marked as a query and with no recipients; its own
    // request id keeps Handle from looking for a message.
    const RequestResult r = s_.engine.Sender().SendVoiceMsgCheck(s_.engine.RequestCtx().ctx(), true,
                                                                 kRequestIdVoiceMsgLimit, 0);
    if (r.nErr != 0) return {kErrVoiceMsgLimitCheck, r.nErr};
    return {};
  }

  MethodResult Prelisten(const FeatureCall& call) {
    std::string text, path;
    if (!ValidatePhone(call.Text(0), 1, 500, false, text)) return {kErrInvalidArgument, 1};
    if (!ValidatePhone(call.Text(1), kMinPathLen, kMaxPathLen, false, path))
      return {kErrInvalidArgument, 2};
    // Held over the request and the store, so an answer that arrives at once waits in
    // RaisePrelisten until its path is in the map.
    std::lock_guard<std::mutex> lock(mu_);
    const RequestResult r =
        s_.engine.Sender().SendTtsPreListening(s_.engine.RequestCtx().ctx(), text);
    if (r.nErr != 0) return {r.nErr, 0};
    // Numbers are 16 bits wide and come round again; assigning replaces an entry whose answer
    // never came.
    previews_[r.nSeqNo] = std::move(path);
    return {};
  }

  MethodResult CalleeAdd(const FeatureCall& call) {
    std::string phone;
    if (!ValidatePhone(call.Text(0), 8, 30, true, phone)) return {kErrInvalidArgument, 1};
    // The policy needs the user's own number and whether it may call abroad. Without a current
    // phone, an empty number and no international calls are assumed.
    const std::optional<UserPosRow> own = s_.engine.CurrentPhone();
    const UsingPhone who{own ? own->szPhone : "", own && own->bInternationalCall != 0};
    if (const int policy = CheckCalleePolicy(phone, kCalleePolicy, who)) return {policy, 0};
    std::lock_guard<std::mutex> lock(mu_);
    // A number staged twice is kept twice and counts twice towards the limit.
    if (static_cast<int>(callees_.size()) >= kMaxRecipients) return {kErrListFull, kMaxRecipients};
    callees_.push_back(std::move(phone));
    return {};
  }

  // The checks shared by the three sends, then the method's own, then the
  // check request; the snapshot is stored under the check's number.
  MethodResult Send(const SendKind& kind, const FeatureCall& call) {
    Outgoing out;
    out.kind = &kind;
    std::string name, title;
    if (!ValidatePhone(call.Text(0), 1, 18, false, name)) return {kErrInvalidArgument, 1};
    if (!ValidatePhone(call.Text(1), 1, 50, false, title)) return {kErrInvalidArgument, 2};
    out.title = title;
    int reserveFlag = 0;
    std::size_t reserveArg = 0;
    if (kind.op == OP_VOICEMSG_TTS) {
      std::string text;
      if (!ValidatePhone(call.Text(2), 1, 498, false, text)) return {kErrInvalidArgument, 3};
      // The period is added after the length check, so a text at its limit of 498 goes out one
      // longer. A recorded message takes the name as it is.
      out.userName = name + ".";
      out.content[0] = text + ".";
      reserveFlag = call.Number(3);
      reserveArg = 4;
    } else if (kind.op == OP_VOICEMSG_POLL) {
      if (const MethodResult bad = PollContent(call, out); bad.err != 0) return bad;
      out.userName = name + ".";
      reserveFlag = call.Number(9);
      reserveArg = 10;
    } else {
      out.userName = name;
    }
    // A recorded message reads no flag, so it does not get here. When the flag is 0, the time
    // argument is ignored, even a malformed one.
    if (reserveFlag != 0 && kind.reserveDetail != 0) {
      SYSTEMTIME now{};
      GetLocalTime(&now);
      const std::optional<std::string> when = VoiceReserveTime(call.Text(reserveArg), now);
      if (!when) return {kErrInvalidArgument, kind.reserveDetail};
      out.reserve = true;
      out.reserveTime = *when;
    }
    // Held until the snapshot is stored, because Handle may see the answer on the dispatcher as
    // soon as the request is out and would otherwise find nothing to send.
    std::lock_guard<std::mutex> lock(mu_);
    const int n = static_cast<int>(callees_.size());
    if (n < 1 || n > kMaxRecipients) return {kErrListCount, n};
    // A copy: later staging does not change this send, and the staged list stays until it is
    // cleared.
    out.recipients = callees_;
    const RequestResult r = s_.engine.Sender().SendVoiceMsgCheck(s_.engine.RequestCtx().ctx(),
                                                                 false, kind.requestId, n);
    // Nothing is stored on this path, since no answer will come to collect it.
    if (r.nErr != 0) return {kind.checkError, r.nErr};
    sends_[r.nSeqNo] = std::move(out);
    return {};
  }

  // Poll text and examples (arguments 3 to 9).
  static MethodResult PollContent(const FeatureCall& call, Outgoing& out) {
    std::string poll;
    if (!ValidatePhone(call.Text(2), 1, 2000, false, poll)) return {kErrInvalidArgument, 3};
    const int count = call.Number(3);
    if (count < 1 || count > 5) return {kErrInvalidArgument, 4};
    // With a count of 2 and texts in places 1, 2 and 5, the first two are required and the fifth
    // is sent too; an empty second one fails with detail 6.
    for (int i = 0; i < 5; ++i) {
      const std::string example = call.Text(4 + static_cast<std::size_t>(i)).value_or("");
      // Every example that is sent is held to its limit, also one beyond the count.
      const bool required = i < count;
      if ((required && example.empty()) || example.size() > kExampleMax)
        return {kErrInvalidArgument, 5 + i};
      // The period is added only to a text that exists, so an unused place stays empty on the
      // wire.
      if (!example.empty()) out.example[i] = example + ".";
    }
    const std::vector<std::string> parts = CutPollText(poll);
    // At most three parts come back, which is the size of content.
    for (std::size_t i = 0; i < parts.size(); ++i) out.content[i] = parts[i] + ".";
    return {};
  }

  MethodResult List(const FeatureCall& call) {
    // An argument that cannot be read as a start time is refused here, before a request goes out.
    const std::optional<std::string> since = ListStartTime(call.Text(0), false);
    if (!since) return {kErrInvalidArgument, 1};
    const RequestResult r =
        s_.engine.Sender().SendVoiceMsgList(s_.engine.RequestCtx().ctx(), 0, *since);
    return {r.nErr, 0};
  }

  MethodResult OpenResult(const FeatureCall& call) {
    const int type = call.Number(0), id = call.Number(1);
    if (type < 1 || type > 3) return {kErrInvalidArgument, 1};
    if (id <= 0) return {kErrInvalidArgument, 2};
    const LoginRecord login = s_.engine.LoginResult();
    // The page number follows from the type: 1, 2 and 3 open pages 38, 39 and 40. The login's
    // session id goes into the address.
    const std::string url =
        ServicePageUrl(s_.serviceHost, 37 + type, login.nEntryId,
                       s_.engine.RequestCtx().positionCode, login.szSessionId, id);
    // Without a page opener the call ends with the same error as a browser that would not open.
    if (!s_.openPage || !s_.openPage(url, kResultPageWidth, kResultPageHeight))
      return {kErrVoiceMsgBrowser, 0};
    return {};
  }

  MethodResult DeleteAdd(const FeatureCall& call) {
    const int id = call.Number(0);
    if (id <= 0) return {kErrInvalidArgument, 1};
    std::lock_guard<std::mutex> lock(mu_);
    // Ids are not compared with those already staged, so a repeated one takes up a place of its
    // own.
    if (static_cast<int>(deletes_.size()) >= kMaxStagedIds) return {kErrListFull, kMaxStagedIds};
    deletes_.push_back(id);
    return {};
  }

  MethodResult Delete(const FeatureCall&) {
    std::vector<int> ids;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Copied so that the request goes out without the lock. The list stays staged afterwards,
      // and a second call would send the same ids again.
      ids = deletes_;
    }
    const int n = static_cast<int>(ids.size());
    if (n < 1 || n > kMaxStagedIds) return {kErrListCount, n};
    const RequestResult r = s_.engine.Sender().SendVoiceMsgDel(s_.engine.RequestCtx().ctx(), ids);
    return {r.nErr, 0};
  }

  // ---- Chains and events (dispatcher) -----------------------------------------

  // The message in packets of 30; 0 or the sender's code.
  int SendMessage(const Outgoing& o) {
    // The sender's number is read now, after the check, and not when the host called the method.
    const std::optional<UserPosRow> phone = s_.engine.CurrentPhone();
    const std::string sendPhone = phone ? phone->szPhone : "";
    // The values are matched by position; a field moved in VoiceMsgContent would shift texts
    // without an error where the types agree.
    const VoiceMsgContent c{sendPhone,    o.userName,   o.title,      o.content[0], o.content[1],
                            o.content[2], o.example[0], o.example[1], o.example[2], o.example[3],
                            o.example[4], o.reserve,    o.reserveTime};
    const CZavAdiSession::Context session = s_.engine.RequestCtx();  // owns the id ctx points at
    const RequestContext ctx = session.ctx();
    CRequestSender& send = s_.engine.Sender();
    RequestResult r;
    switch (o.kind->op) {
      case OP_VOICEMSG_TTS:
        r = send.SendVoiceMsgTts(ctx, o.kind->requestId, c, o.recipients);
        break;
      case OP_VOICEMSG_RECORD:
        r = send.SendVoiceMsgRecord(ctx, o.kind->requestId, c, o.recipients);
        break;
      // The kind comes from the table of three, so what is left here is the poll.
      default:
        r = send.SendVoiceMsgPoll(ctx, o.kind->requestId, c, o.recipients);
        break;
    }
    return r.nErr;
  }

  void RaiseCheck(const DispatchedMessage& m) {
    const auto* r = RecordAs<VoiceMsgCheckRecord>(m.op, m.record);
    // An unreadable record is reported as -1, so the host still gets an answer to its call.
    const int result = r ? r->nResult : -1, check = r ? r->nCheckResult : 0;
    if (m.entry->nRequestId == kRequestIdVoiceMsgLimit) {
      s_.events.Raise(
          {ids::kEntryLimitSendCnt,
           {result, check, r ? r->nSentCntMonth : 0, r ? r->nVoiceMsgLimitCntPerMonth : 0},
           {}});
    } else if (const SendKind* kind = KindOfRequest(m.entry->nRequestId)) {
      // Reached for a send only when Handle asked for it by setting bNotify.
      s_.events.Raise({kind->entry, {kVoiceMsgCheckRefused, result, check}, {}});
    }
  }

  void RaiseSent(const DispatchedMessage& m) {
    const SendKind* kind = KindOfRequest(m.entry->nRequestId);
    // The request id and the operation must name the same send, or the event would go to the wrong
    // entry.
    if (!kind || kind->op != m.op) return;
    const auto* r = RecordAs<ResultPosRecord>(m.op, m.record);
    const int result = r ? r->nResult : -1;
    // The first argument is 0 for success and otherwise the operation that failed, with the raw
    // result next to it: an unreadable record gives the operation and -1.
    s_.events.Raise({kind->entry, {result == 0 ? 0 : m.op, result, kErrNoResultCode}, {}});
  }

  void RaiseList(const DispatchedMessage& m) {
    const auto* r = RecordAs<VoiceMsgListRecord>(m.op, m.record);
    FeatureEvent ev{ids::kEntryList, {}, {}};
    if (r) {
      for (const VoiceMsgRow& row : r->rows)
        ev.rows.push_back({row.nVoiceMsgId, row.nVoiceMsgServiceType, row.szVoiceMsgTitle,
                           row.szSendTime, row.bDataCheck, row.bIsReserve, row.szReserveTime,
                           row.bSendTry, row.szUpdateTime});
    }
    // The count is taken from the rows actually added, so the two agree; an unreadable record
    // gives -1 and 0.
    ev.args = {r ? r->nResult : -1, static_cast<int>(ev.rows.size())};
    s_.events.Raise(ev);
  }

  // The preview entry downloads and converts (SavePrelisten) while it runs,
  // with the save path of this answer's request. It runs on the preview
  // runner, so that a slow voice host holds up no other answer, push or
  // heartbeat; previews are raised one at a time, in the order their answers
  // came, each with its own request's path.
  void RaisePrelisten(const DispatchedMessage& m) {
    const auto* r = RecordAs<TtsPreListeningRecord>(m.op, m.record);
    std::string path;
    {
      std::lock_guard<std::mutex> lock(mu_);
      auto it = previews_.find(m.seqNo);
      // No path means that no preview of ours is waiting, so there is no event to raise.
      if (it == previews_.end()) return;
      path = std::move(it->second);
      previews_.erase(it);
    }
    FeatureEvent ev{ids::kEntryPrelisten, {r ? r->nResult : -1, 0, r ? r->szUrlVoxFile : ""}, {}};
    // The event and the path move into the task, which then needs nothing of the answer or the
    // map.
    previewRunner_.Post(plat::SteadyNow(), [this, ev = std::move(ev), path = std::move(path)] {
      {
        // Released before the event is raised: SavePrelisten locks mu_ on this same thread, and a
        // std::mutex locked twice by one thread would hang.
        std::lock_guard<std::mutex> lock(mu_);
        raising_ = path;
        raisingThread_ = std::this_thread::get_id();
      }
      s_.events.Raise(ev);
      std::lock_guard<std::mutex> lock(mu_);
      // From here on SavePrelisten refuses again until the next preview sets its own path.
      raising_.reset();
    });
  }

  FeatureServices& s_;
  // Mutable, so that the const StagedCount can lock it too.
  mutable std::mutex mu_;
  std::vector<std::string> callees_;
  std::vector<int> deletes_;
  std::map<std::uint16_t, Outgoing> sends_;        // by the check request's number
  std::map<std::uint16_t, std::string> previews_;  // by the preview request's number
  std::optional<std::string> raising_;             // the save path of the preview being raised
  // Means something only while raising_ holds a path.
  std::thread::id raisingThread_;
  // Atomic, because the download polls it on the runner without taking mu_.
  std::atomic<bool> stopping_{false};
  CDelayedRunner previewRunner_;  // last: stopped first
};

}  // namespace

std::unique_ptr<CFeature> MakeVoiceMessage(FeatureServices& services) {
  return std::make_unique<CVoiceMessage>(services);
}

}  // namespace vonaril
