// CSmsFeature: the SMS feature unit (see sms.h for its contract). Internal to
// features/: sms_methods.cc holds the members and staging lists,
// sms_dispatch.cc the chains, notices and events.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "features/delayed_runner.h"
#include "features/feature_api.h"
#include "features/member_table.h"
#include "features/sms_batch.h"
#include "protocol/records.h"

namespace vonaril {

// The fields of the last successful check answer; cleared by every check
// answer (position -1, counts 0, texts empty) before a successful one is
// copied in.
struct SmsCheckCache {
  int position = -1;
  int checkResult = 0;
  int sentThisMonth = 0;
  int limitPerMonth = 0;
  int limitPerDay = 0;
  int limitPer1Time = 0;
  std::string message, urlLink, serverTime, smsType;
};

class CSmsFeature final : public CFeature {
 public:
  explicit CSmsFeature(FeatureServices& services);
  ~CSmsFeature() override;

  bool Call(const FeatureCall& call, MethodResult& out) override;
  bool StagedCount(StagingList list, int& count) const override;
  bool ClearStaging(StagingList list) override;
  void Handle(DispatchedMessage& m) override;
  void Raise(const DispatchedMessage& m) override;
  void Stop() override;

 private:
  // One staged message of individual mode.
  struct Staged {
    int id = 0;
    std::string phone, text;
    bool sent = false;  // taken by a batch (given back when its chain fails before delivering it)
  };
  struct DeleteEntry {
    int id = 0;
    std::string phone;  // reserve box only
  };
  // A send or reservation in flight: its batch and where it stands.
  struct Chain {
    std::unique_ptr<SmsBatch> batch;
    bool reservation = false;
    std::size_t cursor = 0;  // the item last sent
  };
  using ChainPtr = std::shared_ptr<Chain>;

  static const MemberEntry<CSmsFeature> kMembers[];

  // Members (host thread).
  MethodResult LimitSendCnt(const FeatureCall& c);
  MethodResult FreeCnt(const FeatureCall& c);
  MethodResult ShortMsgCnt(const FeatureCall& c);
  MethodResult ShortMsgSegment(const FeatureCall& c);
  MethodResult SetSendMode(const FeatureCall& c);
  MethodResult GetSendMode(const FeatureCall& c);
  MethodResult CalleeAdd(const FeatureCall& c);
  MethodResult Send(const FeatureCall& c);
  MethodResult Reserve(const FeatureCall& c);
  MethodResult PhoneOwnerPage(const FeatureCall& c);
  MethodResult BoxList(const FeatureCall& c);
  MethodResult DeleteAdd(const FeatureCall& c);
  MethodResult Delete(const FeatureCall& c);

  // Under mu_.
  SmsHeader MakeHeader(bool reservation, const std::string& reserveTime);
  // Takes the unsent staged messages into an individual batch.
  std::unique_ptr<SmsBatch> TakeIndividual(SmsHeader header);
  // Registers the chain's check; the method's result.
  MethodResult StartChain(ChainPtr chain, int notSentErr);
  // Sends the chain's item at cursor; false when it could not be sent.
  bool SendItem(const ChainPtr& chain);
  // Sends item 1 unless it was sent already.
  bool SendFirstItem(const ChainPtr& chain);
  // After a check: the chain went on (no event), or it ends with the answer's event.
  void Continue(DispatchedMessage& m, const ChainPtr& chain, bool next, int result, int check);
  // A refused delivery or reservation ends the chain with its event.
  void Refused(DispatchedMessage& m, const ChainPtr& chain, int result,
               const SmsBulkSendRecord* delivery);
  // Gives the individual messages that the chain did not deliver back to the staging list.
  void EndChain(const ChainPtr& chain);
  ChainPtr TakeChain(int seqNo);
  void UpdateCache(const SmsCheckRecord* r);

  // Dispatcher: one per kind of message; each may set due_.
  void OnCheck(DispatchedMessage& m);
  void OnBulkCheck(DispatchedMessage& m);
  void OnDelivery(DispatchedMessage& m);
  void OnReserved(DispatchedMessage& m);
  void OnFreeCount(const DispatchedMessage& m);
  void OnPageList(const DispatchedMessage& m);
  void OnDeleted(const DispatchedMessage& m);
  void OnSendNoti(const DispatchedMessage& m);
  void OnRecvNoti(const DispatchedMessage& m);
  void OnOfflineList(const DispatchedMessage& m);
  // The send or reservation event of a chain answer (under mu_).
  FeatureEvent ChainEvent(const Chain* chain, int op, int result, int checkResult, bool delivered,
                          const SmsBulkSendRecord* delivery) const;
  void Due(const DispatchedMessage& m, FeatureEvent ev);

  FeatureServices& services_;

  mutable std::mutex mu_;
  bool stopped_ = false;
  bool broadcast_ = true;
  RecipientList recipients_;
  std::vector<Staged> individual_;
  int nextIndividualId_ = 0;
  SmsCheckCache cache_;
  std::array<std::string, 10> segments_;
  std::array<std::vector<DeleteEntry>, 3> deletes_;
  std::map<int, ChainPtr> chains_;  // by sequence number of the outstanding request
  std::optional<std::string> identities_;

  // Dispatcher only: the event of the message being handled.
  struct DueEvent {
    int op = 0, seqNo = 0;
    FeatureEvent event;
  };
  std::optional<DueEvent> due_;

  CDelayedRunner runner_;  // last: stopped first
};

}  // namespace vonaril
