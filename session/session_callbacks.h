// What the session engine calls outside itself.
//
// ISessionCallbacks: the object's callback entry points for the session
// events, each taking the callback password first (the object checks it, as
// it does for every `_Event_*` entry). Texts are ANSI bytes of the process
// code page; the object converts them. The phone rows of EventLogin are
// borrowed for the length of the call. Called on the dispatcher thread, and
// for EventLoginState on the notifier thread, one call at a time per thread;
// the implementation carries each call to the host's thread and returns when
// the host's sinks have returned. It must outlive the engine.
//
// FeatureHooks: how the feature services (calls, call configuration, SMS,
// voice box, voice messages) take part in dispatch, without the engine
// knowing them. Both run on the dispatcher thread for every completed message,
// after the session's own handlers: handle may continue a feature's chain
// (sending through the engine) and set or clear entry.bNotify; raise builds
// and raises the feature's event when the entry's event is due. entry is the
// request taken from the table (or the notification entry for a server
// notice), record the message's record (for a multi-item operation the
// gathered list, see FinishedRequest).
//
// SessionHooks: thread set-up around the engine's own threads (an apartment
// per thread) and the wait for a thread to end (a host thread must keep
// serving its queue while it waits). Defaults: nothing, and a plain join.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <thread>

#include "protocol/records.h"
#include "protocol/request_table.h"

namespace vonaril {

class ISessionCallbacks {
 public:
  virtual ~ISessionCallbacks() = default;
  virtual void Event_Login(const std::string& password, int nResult, int nSubResult,
                           const std::string& partnerAuthResult, const std::string& partnerErrMsg,
                           std::span<const UserPosRow> phones) = 0;
  virtual void Event_SetUsingPhone(const std::string& password, int nResult, int nSubResult,
                                   const std::string& phone, const std::string& priceCode,
                                   int nFreeSmsCnt, int bInternationalCall, int bUseCarrier,
                                   int bPermitCid) = 0;
  virtual void Event_Logout(const std::string& password, int nResult) = 0;
  virtual void Event_LogoutNoti(const std::string& password, const std::string& reason) = 0;
  virtual void Event_LoginState(const std::string& password, int nLoginState,
                                int nLoginStateDetail) = 0;
  virtual void Event_HeartBeat(const std::string& password, int nHeartBeatSeq) = 0;
};

struct DispatchedMessage {
  int op = 0;
  int seqNo = 0;
  void* record = nullptr;  // the record, or the gathered list of a multi-item operation
  RequestEntry* entry = nullptr;
};

struct FeatureHooks {
  std::function<void(DispatchedMessage&)> handle;
  std::function<void(const DispatchedMessage&, const std::string& password)> raise;
};

struct SessionHooks {
  std::function<void()> threadStart;  // on the dispatcher and notifier threads, first
  std::function<void()> threadEnd;    // on the same threads, last
  std::function<void(std::thread&)> join;
};

}  // namespace vonaril
