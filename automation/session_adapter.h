// SessionAdapter: the phone-manager object's session engine, CZavAdiSession
// seen through SessionPort. It is what the default session factory makes.
//
// Ownership. The object owns the adapter and the adapter owns the engine;
// destroying the adapter destroys the engine, which ends and waits for every
// one of its threads. It must be destroyed on the object's home thread (never
// on a worker); the object sees to that.
//
// Mapping. Login -> Login (the callback password comes from
// SessionHost::IssueCallbackPassword, so the object and the engine hold the
// same text), SetUsingPhone -> StartUsingPhone, Logout -> Logout, flags and
// phone list read from the engine (the free SMS count from the row's SMS
// count), login states reported through the engine's notifier. The engine's
// session events come back through ISessionCallbacks, are converted to
// automation strings and records here, and enter the object through its
// _Event_* entries with the password, on the worker that raised them.
//
// Threads. SessionPort members run on the object's home thread. The engine's
// dispatcher and login-state notifier each enter a single-threaded apartment
// of their own for their whole life, so the entries can reach the host's
// sinks through the connection point's proxies. Every wait of the home thread
// for one of the engine's threads keeps serving the home thread's queue: a
// worker may be waiting for the host to take an event at that moment.
//
// Features. The adapter owns the feature set (features/feature_api.h), built
// with the engine and the page opener, and gives the engine its hooks; the
// engine goes first when the adapter is destroyed, so no dispatcher runs in a
// feature that is gone. Feature methods, staging lists and the preview
// download are routed to the set; a member no feature owns answers -600301.
// Feature events come back through IFeatureEvents and enter the object
// through their _Event_* entries with the password (RaiseFeatureEvent).
//
// OpenURL_AuthenticatePC reaches SendFeatureRequest: the adapter builds the
// authorisation page address from the login and the current phone and hands
// it to the page opener (by default the user's browser program, started on
// the home thread; the call returns once the program runs).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "automation/session_port.h"
#include "session/zav_adi_session.h"

namespace vonaril {

struct SessionAdapterOptions {
  SessionOptions session;  // hooks and makePassword are set by the adapter
  // Empty: the user's browser, started with the BrowserCommand setting of
  // session.settings (plat::ui::OpenBrowserWindow).
  PageOpener openPage;
  // Empty: DefaultFeatures().
  std::optional<std::vector<FeatureFactory>> features;
};

// The authorisation page for this PC: the service host's /pcphoneweb/index.jsp
// on port 43212 with RID 32, the login's entry and session IDs and the phone.
std::string AuthenticatePcUrl(const std::string& serviceHost, int entryId, int positionCode,
                              const std::string& sessionId);

// Waits for t to end; on a single-threaded apartment thread it keeps serving
// the thread's queue meanwhile. t is not joinable afterwards.
void JoinPumping(std::thread& t);

class SessionAdapter final : public SessionPort, private ISessionCallbacks, private IFeatureEvents {
 public:
  SessionAdapter(SessionHost& host, SessionAdapterOptions options = {});
  // Stops the features' own threads before the engine goes.
  ~SessionAdapter() override;
  SessionAdapter(const SessionAdapter&) = delete;
  SessionAdapter& operator=(const SessionAdapter&) = delete;

  // SessionPort.
  bool Running() const override;
  SessionFlags Flags() const override;
  std::string LoginId() const override;
  std::string LoginPassword() const override;
  int LoginIdType() const override;
  std::vector<PhoneListEntry> PhoneList() const override;
  std::optional<PhoneListEntry> CurrentPhone() const override;
  std::string CallbackPassword() const override;
  MethodResult Login(const LoginParams& args) override;
  void ClearActivationFlags() override;
  MethodResult SetUsingPhone(int positionCode) override;
  MethodResult Logout() override;
  void ReportLoginState(int state, int detail) override;
  MethodResult SendFeatureRequest(const FeatureCall& call) override;
  int StagedCount(StagingList list) const override;
  void ClearStaging(StagingList list) override;
  PrelistenResult SavePrelistenFile(const std::string& url) override;

  CZavAdiSession& Engine() { return *engine_; }

 private:
  // ISessionCallbacks: the engine's workers.
  void Event_Login(const std::string& password, int nResult, int nSubResult,
                   const std::string& partnerAuthResult, const std::string& partnerErrMsg,
                   std::span<const UserPosRow> phones) override;
  void Event_SetUsingPhone(const std::string& password, int nResult, int nSubResult,
                           const std::string& phone, const std::string& priceCode, int nFreeSmsCnt,
                           int bInternationalCall, int bUseCarrier, int bPermitCid) override;
  void Event_Logout(const std::string& password, int nResult) override;
  void Event_LogoutNoti(const std::string& password, const std::string& reason) override;
  void Event_LoginState(const std::string& password, int nLoginState,
                        int nLoginStateDetail) override;
  void Event_HeartBeat(const std::string& password, int nHeartBeatSeq) override;

  // IFeatureEvents: the engine's workers.
  void Raise(const FeatureEvent& event) override;

  MethodResult OpenAuthenticatePc();

  IZavAdi* const callbacks_;
  PageOpener openPage_;
  std::string serviceHost_;
  std::unique_ptr<CFeatureSet> features_;
  std::unique_ptr<CZavAdiSession> engine_;  // last: goes first
};

// The default factory's product.
std::unique_ptr<SessionPort> MakeDefaultSession(SessionHost& host);

}  // namespace vonaril
