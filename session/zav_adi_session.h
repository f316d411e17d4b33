// CZavAdiSession: the gateway session engine of one automation object.
//
// Ownership. The object owns the engine; the engine owns the current
// connection (CGatewayConnection: socket, both packet queues, parser, sender,
// receiver and dispatcher), the request table and the notification table,
// the request sender, the session flags, the phone list and current phone,
// the login result, the login-state pair, and the login-state notifier and
// keep-alive checker threads. The destructor ends and waits for every one of
// those threads, so it must never run on one of them (the object runs it on
// its home thread, or on a thread of its own when the last reference went
// elsewhere).
//
// Threads. Login, Connect, StartPartnerAuth, StartUsingPhone, Logout and
// CloseConnection are called on the host's thread; the response handlers run
// on the dispatcher of the current connection; the keep-alive checker
// reconnects on its own thread. A reconnection stops and joins the previous
// connection's three workers before it opens the new socket, and each
// connection carries a generation: a worker whose connection is no longer
// the current one changes no flag and no login state. Getters may be called
// from any thread; flags are single words, the phone list, current phone,
// login result and credentials are read and replaced under one lock, and the
// login-state pair under its own.
//
// Locks. connectMu_ (one connect at a time) before connMu_ (the current
// connection and its generation) before stateMu_ (the login-state pair and
// the notifier's signals); dataMu_ and checkerMu_ are taken alone, and the
// packet log's lock is never taken with connMu_ held (its file writes wait
// for the disk). No path takes them in the other order.
//
// Events go out only through ISessionCallbacks with the callback password,
// which the engine makes at the first accepted Login and keeps for its life.
//
// A stream that the parser cannot frame any more (kFeedBroken: a bad length
// field, a body over the limit, tags that run past the body) ends the
// connection like a read failure: login state (-5, kBrokenStreamDetail). So
// does a send queue that stayed full (-5, kSendQueueStuckDetail); the bounds
// of both queues are SessionOptions::queues (gateway_connection.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/packet_log.h"
#include "protocol/records.h"
#include "protocol/request_sender.h"
#include "protocol/request_table.h"
#include "session/gateway_connection.h"
#include "session/login_params.h"
#include "session/session_callbacks.h"
#include "session/session_flags.h"
#include "session/session_settings.h"

namespace vonaril {

inline constexpr int kGatewayPortBase = 9326;
inline constexpr int kGatewayPortSpread = 7;  // 9326..9332 with option 12

// Login without a callback password (the generator gave none): the session
// cannot raise events, so it does not start (kErrNoCallbackPassword).

inline constexpr int kRequestIdUsingPhone = 101000001;
inline constexpr int kSubResultNone = -99901;
inline constexpr int kMacAuthRefused = 909;

// Login states (nLoginState, nLoginStateDetail) of the session.
enum LoginStateCode : int {
  kStateConnected = 1,
  kStateConnectFailed = -1,
  kStateLoggedIn = 100,
  kStateLoggedOut = 200,
  kStateLogoutNotConnected = -2,
  kStateWriteFailed = -4,
  kStateReadFailed = -5,
  kStateClosed = -12,
  kStateSilent = -91,
  kStateReconnectFailed = -92,
};

// Waits of the keep-alive checker and of closing. The defaults are the
// protocol's; tests shorten the real-time waits and shift the clock instead
// of waiting out the silence.
struct SessionTimings {
  std::chrono::milliseconds checkInterval{2000};
  std::chrono::milliseconds reloginWait{22000};
  std::chrono::seconds silence{13};
  // Closing waits at most this long for the sender to write what it holds.
  std::chrono::milliseconds closeDrain{500};
  std::chrono::milliseconds clientLoginTimeout{30000};
};

struct SessionOptions {
  SessionSettings settings;  // default: ReadSessionSettings(SessionSettingsPath())
  bool readSettingsFile = true;
  SessionTimings timings;
  QueueLimits queues;
  SessionHooks hooks;
  std::string debugSettingsPath;              // default: DebugSettingsPath()
  std::function<std::string()> makePassword;  // default: MakeCallbackPassword
  std::function<std::string()> identityList;  // default: BuildIdentityList
  std::function<std::string()> localIp;       // default: LocalIpAddress
};

// A printable ASCII text of 36 to 41 characters: five random numbers (from
// the system's cryptographic generator) written into a fixed template.
std::string MakeCallbackPassword();

class CZavAdiSession final : private IConnectionOwner {
 public:
  CZavAdiSession(ISessionCallbacks& callbacks, SessionOptions options = {});
  ~CZavAdiSession() override;
  CZavAdiSession(const CZavAdiSession&) = delete;
  CZavAdiSession& operator=(const CZavAdiSession&) = delete;

  // The accepted Login: password, credentials, connect, notification entry,
  // partner authentication, notifier. 0, or the connect error with *detail;
  // kErrNoCallbackPassword (detail 1) when no password could be made.
  int Login(const LoginParams& p, int* detail);
  // Picks port and address and replaces the connection. 0 or -200102..-200105.
  int Connect(int nConnectOpt, int* detail);
  int StartPartnerAuth(const std::string& partnerCode, const std::string& partnerPassword);
  // Stops the connection: checker told to end, flags cleared, queues emptied,
  // socket shut down; login state (-12, 0). Its threads are joined by the
  // next connect or the destructor.
  int CloseConnection();
  // The using-phone activation for a position code of the phone list.
  int StartUsingPhone(int positionCode);
  // Clears phone-selected, identity-verified, public-address-known and
  // local-address-registered (SetUsingPhone does so before its own checks).
  void ClearActivationFlags();
  // After the object's state check: OP_LOGOUT sent, flags cleared, checker
  // told to end, login state (200, 1). The answer closes the connection.
  int Logout();

  // State.
  bool Running() const;
  SessionFlags Flags() const;
  std::pair<int, int> LoginState() const;
  void SetLoginState(int state, int detail);
  const std::string& CallbackPassword() const { return password_; }
  std::vector<UserPosRow> PhoneList() const;
  std::optional<UserPosRow> CurrentPhone() const;
  // Changes the current phone's entry in place (features: free SMS count,
  // caller-ID permit); false when there is none.
  bool UpdateCurrentPhone(const std::function<void(UserPosRow&)>& change);
  LoginParams Credentials() const;
  LoginRecord LoginResult() const;
  std::string PublicIp() const;
  std::string LocalIp() const;
  std::string PartnerCode() const;
  bool NotifierRunning() const { return notifierRunning_.load(); }
  bool KeepAliveRunning() const { return checkerRunning_.load(); }
  // The port of the last connect attempt.
  int LastPort() const { return lastPort_.load(); }

  // For the features: the send path, the request table and the request
  // context (session ID and current phone) of the session.
  int SendPacket(const char* data, int len);
  CRequestTable& Requests() { return requests_; }
  CRequestSender& Sender() { return sender_; }
  struct Context {
    std::string sessionId;
    int positionCode = 0;
    RequestContext ctx() const { return {sessionId, positionCode}; }
  };
  Context RequestCtx() const;
  // Before Login; not changed while a connection runs.
  void SetFeatureHooks(FeatureHooks hooks) { features_ = std::move(hooks); }

  // Heartbeats of every connection of the process so far.
  static int HeartbeatCount();

 private:
  // IConnectionOwner
  void OnPacketReceived(CGatewayConnection& c, std::string_view packet) override;
  void OnDispatch(CGatewayConnection& c, const std::string& packet) override;
  void OnSendFailed(CGatewayConnection& c, int wsaError) override;
  void OnReadFailed(CGatewayConnection& c, int wsaError) override;
  void OnDispatcherStart() override;
  void OnDispatcherEnd() override;
  void JoinWorker(std::thread& t) override { Join(t); }

  int ConnectInternal(int nConnectOpt, int* detail);
  bool IsCurrent(const CGatewayConnection& c) const;
  // from: the connection whose dispatcher asks (ignored unless current), or
  // null on the host's thread.
  void StopConnection(const CGatewayConnection* from);
  void ConnectionLost(CGatewayConnection& c, int state, int detail);
  // ConnectionLost for the current connection, with connMu_ held.
  void LoseCurrentLocked(int state, int detail);
  void Join(std::thread& t);
  void LogPacket(const char* direction, std::string_view packet);
  void LogTextCuts(int op, std::string_view body);

  // Dispatch (dispatcher thread).
  void DispatchMessage(CGatewayConnection& c, const PacketHeader& h, void* record);
  CGatewayConnection* dispatching_ = nullptr;  // the dispatcher's own connection, on its thread
  void RunHandlers(DispatchedMessage& m);
  void RaiseEvent(const DispatchedMessage& m);
  void OnPartnerAuth(DispatchedMessage& m);
  void SendLoginRequest(RequestEntry& partnerEntry);
  void OnLogin(DispatchedMessage& m);
  void OnUserPosList(DispatchedMessage& m);
  void OnRelogin(DispatchedMessage& m);
  void OnLogoutNoti(DispatchedMessage& m);
  void OnUsingPhoneStep(DispatchedMessage& m);
  void RecoverMissedNotices();
  void RaiseLogin(const DispatchedMessage& m);
  void RaiseSetUsingPhone(const DispatchedMessage& m);

  // Notifier and checker.
  void StartNotifier(int seconds);
  void StopNotifier();
  void NotifierLoop(int seconds);
  void StartKeepAlive();
  void SignalKeepAliveEnd();
  void StopKeepAlive();
  void KeepAliveLoop();

  void ClearFlags();

  ISessionCallbacks& callbacks_;
  SessionOptions options_;
  std::string debugPath_;
  DebugSettings debug_;
  CPacketLog packetLog_;
  std::string password_;
  FeatureHooks features_;

  CRequestTable requests_;
  CRequestTable notifications_;
  CRequestSender sender_;

  // Connection.
  std::mutex connectMu_;  // one connect at a time
  mutable std::mutex connMu_;
  std::unique_ptr<CGatewayConnection> conn_;
  unsigned generation_ = 0;
  std::atomic<int> lastPort_{0};
  std::atomic<long long> lastReceivedMs_{0};  // SteadyNow, milliseconds

  // Session flags.
  std::atomic<bool> fPartner_{false}, fLoggedIn_{false}, fPhoneSelected_{false}, fIdentity_{false},
      fPublicIp_{false}, fLocalIp_{false};

  // Session data, under dataMu_.
  mutable std::mutex dataMu_;
  LoginParams creds_;
  std::string partnerCode_;
  LoginRecord loginResult_;
  std::vector<UserPosRow> phones_;
  int currentIndex_ = -1;
  int previousPosition_ = 0;
  std::string publicIp_, localIp_;

  // Login-state pair and the notifier's signals.
  mutable std::mutex stateMu_;
  std::condition_variable stateCv_;
  int loginState_ = 0, loginStateDetail_ = 0;
  bool notifySignal_ = false, notifierEnd_ = false;
  std::thread notifier_;
  std::atomic<bool> notifierRunning_{false};

  // Keep-alive checker.
  std::mutex checkerMu_;
  std::condition_variable checkerCv_;
  bool checkerEnd_ = false;
  std::thread checker_;
  std::atomic<bool> checkerRunning_{false};
};

}  // namespace vonaril
