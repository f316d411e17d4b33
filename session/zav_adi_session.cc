// Lifecycle, connection and state of the session engine.
#include "session/zav_adi_session.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/base/clock.h"
#include "platform/base/ini.h"
#include "platform/base/thread_reaper.h"
#include "protocol/codes.h"
#include "session/identity.h"

namespace vonaril {

CZavAdiSession::CZavAdiSession(ISessionCallbacks& callbacks, SessionOptions options)
    : callbacks_(callbacks),
      options_(std::move(options)),
      sender_(requests_, [this](const char* d, int n) { return SendPacket(d, n); }) {
  // Settings passed in by the caller are replaced here unless readSettingsFile is false.
  if (options_.readSettingsFile) options_.settings = ReadSessionSettings(SessionSettingsPath());
  if (!options_.makePassword) options_.makePassword = MakeCallbackPassword;
  if (!options_.identityList) options_.identityList = [] { return BuildIdentityList(); };
  if (!options_.localIp) options_.localIp = LocalIpAddress;
  debugPath_ =
      options_.debugSettingsPath.empty() ? DebugSettingsPath() : options_.debugSettingsPath;
  SYSTEMTIME now;
  GetLocalTime(&now);
  debug_ = ReadDebugSettings(debugPath_, now);
}

// The checker is stopped before the connection is taken, because it could otherwise install a new
// one afterwards. The connection is destroyed outside connMu_: its workers take that lock in
// IsCurrent and ConnectionLost, and joining them while holding it could deadlock.
CZavAdiSession::~CZavAdiSession() {
  StopNotifier();
  StopKeepAlive();
  std::unique_ptr<CGatewayConnection> old;
  {
    std::lock_guard<std::mutex> lock(connMu_);
    old = std::move(conn_);
  }
  if (old) old->Stop();
  old.reset();  // joins its workers
}

void CZavAdiSession::Join(std::thread& t) {
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id()) {
    // A thread never waits for itself: a fault, reported, and the thread
    // joined by the reaper once it has ended.
    plat::JoinOrReap(t, "CZavAdiSession");
    return;
  }
  if (options_.hooks.join) {
    options_.hooks.join(t);
  } else {
    t.join();
  }
}

// ---- Login and connect -------------------------------------------------

int CZavAdiSession::Login(const LoginParams& p, int* detail) {
  if (detail) *detail = 0;
  if (password_.empty()) password_ = options_.makePassword();
  if (password_.empty()) {
    if (detail) *detail = 1;
    return kErrNoCallbackPassword;
  }
  {
    std::lock_guard<std::mutex> lock(dataMu_);
    creds_ = p;
  }
  int d = 0;
  int rc = Connect(p.nConnectOpt, &d);
  if (rc != 0) {
    // The credentials stay stored after a failed connect, but no authentication is sent and the
    // notifier is neither started nor stopped.
    SetLoginState(kStateConnectFailed, d);
    if (detail) *detail = d;
    return rc;
  }
  if (!notifications_.Find(1)) notifications_.Register(0, 1, 0);
  StartPartnerAuth(p.partnerCode, p.partnerPassword);
  if (p.nLoginStateNotiSecondOpt > 0) {
    StartNotifier(p.nLoginStateNotiSecondOpt);
  } else {
    StopNotifier();
  }
  return 0;
}

int CZavAdiSession::Connect(int nConnectOpt, int* detail) {
  // A host-side connect ends the checker first: it may be reconnecting, and
  // its reconnection must not run beside this one.
  StopKeepAlive();
  return ConnectInternal(nConnectOpt, detail);
}

// Runs on the host's thread through Connect or on the checker's through KeepAliveLoop; connectMu_
// keeps the two apart. The slow steps (lookup, joining old workers, TCP connect) run without
// connMu_, so getters and senders are not held up by them.
int CZavAdiSession::ConnectInternal(int nConnectOpt, int* detail) {
  std::lock_guard<std::mutex> serial(connectMu_);
  if (detail) *detail = 0;
  int port = kGatewayPortBase;
  if (nConnectOpt == kConnectOptRandomPort) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The remainder is 0 to 6; 3, for example, gives port 9329.
    port += std::rand() % kGatewayPortSpread;
  }
  lastPort_ = port;
  std::string address;
  LookupOptions lo;
  lo.total_timeout_ms = options_.settings.lookupTimeoutMs;
  // A single connect may not outlast the whole lookup: with a total of 2000 ms, a larger connect
  // timeout is cut to 2000.
  lo.connect_timeout_ms = std::min<long>(lo.connect_timeout_ms, lo.total_timeout_ms);
  if (LookupGatewayAddress(options_.settings.serviceHost, address, lo) != kLookupOk) {
    address = options_.settings.fallbackGateway;
  }
  {
    std::lock_guard<std::mutex> lock(dataMu_);
    // Kept for the checker, which reconnects with the stored option.
    creds_.nConnectOpt = nConnectOpt;
  }

  // The old connection ends, and its workers with it, before anything new.
  std::unique_ptr<CGatewayConnection> old;
  unsigned gen;
  {
    std::lock_guard<std::mutex> lock(connMu_);
    old = std::move(conn_);
    // Raised in the same locked step that empties conn_, so from here on reports from the old
    // connection's workers fail the IsCurrent test.
    gen = ++generation_;
  }
  if (old) {
    old->Stop();
    old.reset();
  }
  // Done after the old workers are joined, so none of their handlers can set a flag again.
  ClearFlags();

  auto fresh = std::make_unique<CGatewayConnection>(static_cast<IConnectionOwner&>(*this), gen,
                                                    options_.queues);
  int rc = fresh->Connect(address, port,
                          std::chrono::milliseconds(options_.settings.connectTimeoutMs), detail);
  // conn_ is still empty here, so after a failed connect Running() is false and SendPacket returns
  // -1.
  if (rc != 0) return rc;
  CGatewayConnection* c = fresh.get();
  {
    std::lock_guard<std::mutex> lock(connMu_);
    conn_ = std::move(fresh);
  }
  // The connection is stored and the state set before Run: worker reports count only for the
  // connection in conn_, and a failure reported at once must not be overwritten by (1, 0).
  SetLoginState(kStateConnected, 0);
  rc = c->Run(detail);
  if (rc != 0) {
    std::unique_ptr<CGatewayConnection> failed;
    {
      std::lock_guard<std::mutex> lock(connMu_);
      // Moved out under the lock but destroyed outside it, for the same reason as in the
      // destructor.
      failed = std::move(conn_);
    }
    failed.reset();
  }
  return rc;
}

int CZavAdiSession::StartPartnerAuth(const std::string& partnerCode,
                                     const std::string& partnerPassword) {
  std::string ids = options_.identityList();
  if (PacketDebugOn(debugPath_)) {
    // With packet debugging on, a value in the debug file replaces the identity list, cut to 999
    // characters. The marker used as fallback tells a missing key, which keeps the built list.
    std::string v = plat::IniRead(debugPath_, "REQ_OP_PARTNER_AUTH", "TAG_MAC_ADDR", "*NOT FOUND*");
    if (v.size() > 999) v.resize(999);
    if (v != "*NOT FOUND*") ids = v;
  }
  {
    std::lock_guard<std::mutex> lock(dataMu_);
    partnerCode_ = partnerCode;
  }
  sender_.SendPartnerAuth(0, partnerCode, partnerPassword, ids);
  return 0;
}

int CZavAdiSession::CloseConnection() {
  StopConnection(nullptr);
  return 0;
}

void CZavAdiSession::StopConnection(const CGatewayConnection* from) {
  if (from && !IsCurrent(*from)) return;
  // Signals only and does not wait: this may run on the dispatcher, while the checker may be
  // inside ConnectInternal joining that same dispatcher. Waiting here would block both.
  SignalKeepAliveEnd();
  ClearFlags();
  {
    std::lock_guard<std::mutex> lock(connMu_);
    // Compared again under the lock, since a reconnect may have replaced the connection after the
    // first test.
    if (conn_ && (!from || conn_.get() == from)) {
      // What the sender holds (a logout, say) goes out before the socket
      // does; a gateway that takes nothing holds the close up for closeDrain.
      conn_->DrainSend(options_.timings.closeDrain);
      // The stopped object stays in conn_, because destroying it joins its workers and the caller
      // may be one of them.
      conn_->Stop();
    }
  }
  SetLoginState(kStateClosed, 0);
}

int CZavAdiSession::StartUsingPhone(int positionCode) {
  ClearActivationFlags();
  // The context carries the phone that is current now; positionCode names the one being asked for.
  Context ctx = RequestCtx();
  sender_.SendUserPosSel(ctx.ctx(), positionCode, UserPosSelPurpose::kUsingPhoneActivation);
  return 0;
}

int CZavAdiSession::Logout() {
  Context ctx = RequestCtx();
  LoginRecord lr = LoginResult();
  // Logging out before the request leaves: its answer may be dispatched at
  // once, and closing then must find (200, 1) to replace with (-12, 0).
  ClearFlags();
  SignalKeepAliveEnd();
  SetLoginState(kStateLoggedOut, 1);
  sender_.SendLogout(ctx.ctx(), lr.szAppUid, lr.szAppSid, lr.szAppKey);
  return 0;
}

// ---- Send path and worker reports --------------------------------------

int CZavAdiSession::SendPacket(const char* data, int len) {
  // Also protects LogPacket, whose substr(kHeaderLen) throws on a shorter packet.
  if (len < kHeaderLen) return -1;
  std::string_view packet(data, static_cast<std::size_t>(len));
  {
    std::lock_guard<std::mutex> lock(connMu_);
    // This first test keeps a packet that has no running connection out of the log.
    if (!conn_ || !conn_->Running()) return -1;
  }
  // The file write happens outside the connection lock, so that a slow disk
  // holds up only this caller; it comes before the push, so that the log
  // shows a request before its answer.
  LogPacket(kPacketSent, packet);
  std::lock_guard<std::mutex> lock(connMu_);
  // Tested again because the lock was released for the log write, and the connection may have been
  // stopped or replaced meanwhile.
  if (!conn_ || !conn_->Running()) return -1;
  if (conn_->Send(packet)) return 0;
  // A refused packet alone gives -1 and leaves the connection up; only a stuck queue ends it.
  // connMu_ is already held, so ConnectionLost, which locks it, cannot be used.
  if (conn_->SendStuck()) LoseCurrentLocked(kStateReadFailed, kSendQueueStuckDetail);
  return -1;
}

void CZavAdiSession::LogPacket(const char* direction, std::string_view packet) {
  if (!debug_.bPacketLog) return;
  packetLog_.Write(debug_.logFile, direction, packet.substr(0, kHeaderLen),
                   packet.substr(kHeaderLen));
}

bool CZavAdiSession::IsCurrent(const CGatewayConnection& c) const {
  std::lock_guard<std::mutex> lock(connMu_);
  // The generation is compared too, because a new connection may be allocated at the address of a
  // destroyed one. The answer can be out of date once the lock is released, so code that acts on
  // conn_ must test again under connMu_.
  return conn_.get() == &c && generation_ == c.Generation();
}

void CZavAdiSession::OnPacketReceived(CGatewayConnection& c, std::string_view packet) {
  LogPacket(kPacketReceived, packet);
  if (packet.substr(0, kHeaderLen) == kHeartbeatHeader) LogPacket(kPacketSent, kHeartbeatAnswer);
  // A late packet from a replaced connection must not hide the silence of the new one.
  if (IsCurrent(c)) lastReceivedMs_ = plat::SteadyMs();
}

void CZavAdiSession::ConnectionLost(CGatewayConnection& c, int state, int detail) {
  std::lock_guard<std::mutex> lock(connMu_);
  if (conn_.get() != &c || generation_ != c.Generation()) return;
  LoseCurrentLocked(state, detail);
}

void CZavAdiSession::LoseCurrentLocked(int state, int detail) {
  if (!conn_ || !conn_->Running()) return;  // told once
  conn_->Stop();
  // The four activation flags are left as they are here; the next connect or close clears them
  // through ClearFlags.
  fPartner_ = false;
  fLoggedIn_ = false;
  SetLoginState(state, detail);
}

void CZavAdiSession::OnSendFailed(CGatewayConnection& c, int wsaError) {
  ConnectionLost(c, kStateWriteFailed, wsaError);
}

void CZavAdiSession::OnReadFailed(CGatewayConnection& c, int wsaError) {
  ConnectionLost(c, kStateReadFailed, wsaError);
}

void CZavAdiSession::OnDispatcherStart() {
  if (options_.hooks.threadStart) options_.hooks.threadStart();
}

void CZavAdiSession::OnDispatcherEnd() {
  if (options_.hooks.threadEnd) options_.hooks.threadEnd();
}

// ---- State ---------------------------------------------------------------

bool CZavAdiSession::Running() const {
  std::lock_guard<std::mutex> lock(connMu_);
  return conn_ && conn_->Running();
}

SessionFlags CZavAdiSession::Flags() const {
  // The order must match the fields of SessionFlags, as this is positional initialization. The six
  // loads are separate, so a change in between can show in part.
  return {fPartner_.load(),  fLoggedIn_.load(), fPhoneSelected_.load(),
          fIdentity_.load(), fPublicIp_.load(), fLocalIp_.load()};
}

void CZavAdiSession::ClearFlags() {
  fPartner_ = false;
  fLoggedIn_ = false;
  ClearActivationFlags();
}

void CZavAdiSession::ClearActivationFlags() {
  fPhoneSelected_ = false;
  fIdentity_ = false;
  fPublicIp_ = false;
  fLocalIp_ = false;
}

std::pair<int, int> CZavAdiSession::LoginState() const {
  std::lock_guard<std::mutex> lock(stateMu_);
  return {loginState_, loginStateDetail_};
}

// May be called with connMu_ held, as LoseCurrentLocked does, so it must not take that lock.
// Setting an unchanged pair also wakes the notifier.
void CZavAdiSession::SetLoginState(int state, int detail) {
  {
    std::lock_guard<std::mutex> lock(stateMu_);
    loginState_ = state;
    loginStateDetail_ = detail;
    notifySignal_ = true;
  }
  stateCv_.notify_all();
}

std::vector<UserPosRow> CZavAdiSession::PhoneList() const {
  std::lock_guard<std::mutex> lock(dataMu_);
  return phones_;
}

std::optional<UserPosRow> CZavAdiSession::CurrentPhone() const {
  std::lock_guard<std::mutex> lock(dataMu_);
  // -1 means no current phone. There is no upper bound check, so code that replaces phones_ must
  // bring currentIndex_ into line under the same dataMu_ lock.
  if (currentIndex_ < 0) return std::nullopt;
  return phones_[static_cast<std::size_t>(currentIndex_)];
}

bool CZavAdiSession::UpdateCurrentPhone(const std::function<void(UserPosRow&)>& change) {
  std::lock_guard<std::mutex> lock(dataMu_);
  if (currentIndex_ < 0) return false;
  // change runs with dataMu_ held and must not call PhoneList, Credentials or another getter that
  // takes it, or the thread deadlocks.
  change(phones_[static_cast<std::size_t>(currentIndex_)]);
  return true;
}

LoginParams CZavAdiSession::Credentials() const {
  std::lock_guard<std::mutex> lock(dataMu_);
  return creds_;
}

LoginRecord CZavAdiSession::LoginResult() const {
  std::lock_guard<std::mutex> lock(dataMu_);
  return loginResult_;
}

std::string CZavAdiSession::PublicIp() const {
  std::lock_guard<std::mutex> lock(dataMu_);
  return publicIp_;
}

std::string CZavAdiSession::LocalIp() const {
  std::lock_guard<std::mutex> lock(dataMu_);
  return localIp_;
}

std::string CZavAdiSession::PartnerCode() const {
  std::lock_guard<std::mutex> lock(dataMu_);
  return partnerCode_;
}

// Session ID and position are read under one lock, so they belong to the same moment. Without a
// current phone, positionCode stays 0.
CZavAdiSession::Context CZavAdiSession::RequestCtx() const {
  std::lock_guard<std::mutex> lock(dataMu_);
  Context c;
  c.sessionId = loginResult_.szSessionId;
  if (currentIndex_ >= 0)
    c.positionCode = phones_[static_cast<std::size_t>(currentIndex_)].nPosition;
  return c;
}

}  // namespace vonaril
