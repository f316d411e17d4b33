// The session engine against the gateway peer, both in this test process,
// over real loopback sockets.
//
// Each test gets a private scratch folder (ZAV_EXE_DIR and ZAV_TEMP_DIR point
// into it), a gateway peer on this process's own loopback address with two
// partners, two accounts and three phones, and a "Vonaril.ini" in the exe
// folder whose [SERVICE] section names the peer as service host and its CA
// file for the HTTPS client login. The engine reads that file as it would on
// an installation; only the keep-alive waits are shortened.
//
// Ownership: the fixture owns scratch folder, peer, event log and engine; the
// engine goes first, then the peer, then the folder (the environment is
// changed only while no other thread runs). EventLog is called on the
// engine's dispatcher and notifier threads and read on the test thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/scratch_dir.h"
#include "protocol/codes.h"
#include "protocol/request_table.h"
#include "session/zav_adi_session.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/web/loopback.h"

namespace vonaril::e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Upper bound of every wait for something that must come: a hang guard only,
// generous for a loaded machine (a passing test never waits it out).
inline constexpr auto kWait = 20000ms;

// Every session event as one line, with the login state the engine held when
// the event was raised; EventLoginState calls are kept apart, with their time.
class EventLog final : public ISessionCallbacks {
 public:
  struct StateReport {
    int state, detail;
    Clock::time_point at;
  };
  struct FeatureEvent {
    int op, seq, items, result;
  };

  void Attach(const CZavAdiSession* engine) {
    std::lock_guard<std::mutex> lock(mu_);
    engine_ = engine;
  }

  void Event_Login(const std::string& pw, int r, int s, const std::string& par,
                   const std::string& msg, std::span<const UserPosRow> phones) override {
    std::string line = "Login " + std::to_string(r) + " " + std::to_string(s) + " [" + par +
                       "] n=" + std::to_string(phones.size());
    std::lock_guard<std::mutex> lock(mu_);
    loginPhones_.assign(phones.begin(), phones.end());
    loginMessage_ = msg;
    AddLocked(pw, std::move(line));
  }
  void Event_SetUsingPhone(const std::string& pw, int r, int s, const std::string& phone,
                           const std::string& price, int freeSms, int intl, int carrier,
                           int cid) override {
    Add(pw, "SetUsingPhone " + std::to_string(r) + " " + std::to_string(s) + " " + phone + " " +
                price + " " + std::to_string(freeSms) + " " + std::to_string(intl) +
                std::to_string(carrier) + std::to_string(cid));
  }
  void Event_Logout(const std::string& pw, int r) override {
    Add(pw, "Logout " + std::to_string(r));
  }
  void Event_LogoutNoti(const std::string& pw, const std::string& reason) override {
    Add(pw, "LogoutNoti " + plat::AnsiToUtf8(reason));
  }
  void Event_LoginState(const std::string& pw, int s, int d) override {
    std::lock_guard<std::mutex> lock(mu_);
    if (!engine_ || pw != engine_->CallbackPassword()) ++wrongPasswords_;
    states_.push_back({s, d, Clock::now()});
    cv_.notify_all();
  }
  void Event_HeartBeat(const std::string& pw, int seq) override {
    std::lock_guard<std::mutex> lock(mu_);
    lastHeartbeatSeq_ = seq;
    AddLocked(pw, "HeartBeat");
  }

  // The feature side of dispatch: every event a feature would raise.
  FeatureHooks Hooks() {
    FeatureHooks h;
    h.raise = [this](const DispatchedMessage& m, const std::string& pw) {
      FeatureEvent e{m.op, m.seqNo, 1, -1};
      if (IsMultiItemOp(m.op)) {
        const auto* list = static_cast<const GatheredList*>(m.record);
        e.items = list ? static_cast<int>(list->size()) : 0;
      } else if (m.record) {
        std::memcpy(&e.result, m.record, sizeof e.result);  // every record starts with its result
      }
      std::lock_guard<std::mutex> lock(mu_);
      if (!engine_ || pw != engine_->CallbackPassword()) ++wrongPasswords_;
      features_.push_back(e);
      cv_.notify_all();
    };
    return h;
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lines_;
  }
  std::vector<StateReport> States() const {
    std::lock_guard<std::mutex> lock(mu_);
    return states_;
  }
  std::vector<FeatureEvent> Features() const {
    std::lock_guard<std::mutex> lock(mu_);
    return features_;
  }
  std::vector<UserPosRow> LoginPhones() const {
    std::lock_guard<std::mutex> lock(mu_);
    return loginPhones_;
  }
  std::string LoginMessage() const {
    std::lock_guard<std::mutex> lock(mu_);
    return loginMessage_;
  }
  int WrongPasswords() const {
    std::lock_guard<std::mutex> lock(mu_);
    return wrongPasswords_;
  }
  int LastHeartbeatSeq() const {
    std::lock_guard<std::mutex> lock(mu_);
    return lastHeartbeatSeq_;
  }
  // Event lines and feature events; the login-state reports stay.
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    lines_.clear();
    features_.clear();
  }
  void ClearStates() {
    std::lock_guard<std::mutex> lock(mu_);
    states_.clear();
  }

  // Waits until a line starting with prefix is there; true when it came.
  bool WaitLine(const std::string& prefix, std::chrono::milliseconds t = kWait) {
    return WaitUntil(
        [&] {
          for (const auto& l : lines_)
            if (l.rfind(prefix, 0) == 0) return true;
          return false;
        },
        t);
  }
  bool WaitLines(std::size_t n, std::chrono::milliseconds t = kWait) {
    return WaitUntil([&] { return lines_.size() >= n; }, t);
  }
  // Waits until the latest EventLoginState reports the pair.
  bool WaitReported(std::pair<int, int> pair, std::chrono::milliseconds t = kWait) {
    return WaitUntil(
        [&] {
          return !states_.empty() && states_.back().state == pair.first &&
                 states_.back().detail == pair.second;
        },
        t);
  }
  bool WaitEverReported(std::pair<int, int> pair, std::chrono::milliseconds t = kWait) {
    return WaitUntil(
        [&] {
          for (const auto& s : states_)
            if (s.state == pair.first && s.detail == pair.second) return true;
          return false;
        },
        t);
  }
  bool WaitStateCount(std::size_t n, std::chrono::milliseconds t) {
    return WaitUntil([&] { return states_.size() >= n; }, t);
  }
  bool WaitFeature(int op, std::chrono::milliseconds t = kWait) {
    return WaitFeatureCount(op, 1, t);
  }
  bool WaitFeatureCount(int op, std::size_t n, std::chrono::milliseconds t = kWait) {
    return WaitUntil([&] { return FeatureCountLocked(op) >= n; }, t);
  }
  std::size_t FeatureCount(int op) const {
    std::lock_guard<std::mutex> lock(mu_);
    return FeatureCountLocked(op);
  }

 private:
  template <class Pred>
  bool WaitUntil(Pred pred, std::chrono::milliseconds t) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, t, pred);
  }
  std::size_t FeatureCountLocked(int op) const {
    std::size_t n = 0;
    for (const auto& f : features_) n += f.op == op;
    return n;
  }
  void Add(const std::string& pw, std::string line) {
    std::lock_guard<std::mutex> lock(mu_);
    AddLocked(pw, std::move(line));
  }
  void AddLocked(const std::string& pw, std::string line) {
    if (!engine_ || pw != engine_->CallbackPassword()) ++wrongPasswords_;
    if (engine_) {
      const auto [s, d] = engine_->LoginState();
      line += " @" + std::to_string(s) + "," + std::to_string(d);
    }
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  const CZavAdiSession* engine_ = nullptr;
  std::vector<std::string> lines_;
  std::vector<StateReport> states_;
  std::vector<FeatureEvent> features_;
  std::vector<UserPosRow> loginPhones_;
  std::string loginMessage_;
  int wrongPasswords_ = 0;
  int lastHeartbeatSeq_ = -1;
};

// The six session flags as "PLSIAR" digits (partner, logged in, selected,
// identity, public address, local address).
inline std::string FlagText(const SessionFlags& f) {
  std::string s;
  for (bool b : {f.partnerAuthenticated, f.loggedIn, f.phoneSelected, f.identityVerified,
                 f.publicAddressKnown, f.localAddressRegistered})
    s += b ? '1' : '0';
  return s;
}

inline sim::GatewayPhone MakePhone(int position, std::string number, int price) {
  sim::GatewayPhone p;
  p.position = position;
  p.phone = std::move(number);
  p.name = "line " + std::to_string(position);
  p.price_code = price;
  return p;
}

class SessionE2e : public ::testing::Test {
 protected:
  static constexpr char kLibraryPartner[] = "LP01";
  static constexpr char kRegularPartner[] = "RP01";
  static constexpr char kPartnerPassword[] = "partner-pw7";
  static constexpr char kAlice[] = "alice";
  static constexpr char kAlicePassword[] = "alice-pw1";
  static constexpr char kBob[] = "bob";  // signs in with a client-login token
  static constexpr char kBobPassword[] = "Bo b1!";
  static constexpr char kBobToken[] = "TOKEN-BOB-0001";

  void SetUp() override {
    scratch_ = std::make_unique<plat::ScratchDir>();
    address_ = sim::PerProcessLoopback(1);
    deadAddress_ = sim::PerProcessLoopback(6);  // nothing listens there
    StartPeer();
  }

  void TearDown() override {
    engine_.reset();
    peer_.reset();
    plat::ResetClock();
    scratch_.reset();
  }

  // A fresh peer with the standard script. The observer runs on the peer's
  // threads with the peer itself (alive until its own Stop has joined them).
  using Observer = std::function<void(sim::GatewayPeer&, const sim::PeerTraffic&)>;
  void StartPeer(Observer observer = {}) {
    engine_.reset();
    peer_.reset();
    peer_ = std::make_unique<sim::GatewayPeer>(address_);
    if (observer) {
      sim::GatewayPeer* self = peer_.get();
      peer_->SetObserver([self, observer](const sim::PeerTraffic& t) { observer(*self, t); });
    }
    peer_->AddPartner({kLibraryPartner, kPartnerPassword, "0001", "library partner"});
    peer_->AddPartner({kRegularPartner, kPartnerPassword, "0000", "regular partner"});
    sim::GatewayAccount alice;
    alice.id = kAlice;
    alice.id_type = 1;
    alice.password = kAlicePassword;
    alice.entry_id = 4711;
    peer_->AddAccount(alice);
    sim::GatewayAccount bob;
    bob.id = kBob;
    bob.id_type = 0;
    bob.password = kBobPassword;
    bob.token = kBobToken;
    peer_->AddAccount(bob);
    sim::GatewayPhone first = MakePhone(11, "07011110001", 2);
    first.sms_cnt = 7;
    first.international_call = true;
    first.permit_cid = true;
    for (const char* id : {kAlice, kBob}) {
      peer_->AddPhone(id, first);
      peer_->AddPhone(id, MakePhone(12, "07011110002", 1));
      peer_->AddPhone(id, MakePhone(13, "07011110003", 9));
    }
    ASSERT_TRUE(peer_->Start()) << "gateway peer on " << address_;
    WriteSettings(peer_->CaFile());  // each peer makes its own test authority
  }

  void WriteSettings(const std::string& caFile) {
    const std::string exe = plat::ExeFolder();
    std::filesystem::create_directories(exe);
    const std::string ini = plat::JoinPath(exe, kSessionSettingsFile);
    const std::pair<const char*, std::string> keys[] = {
        {"ServiceHost", address_},     {"FallbackGateway", deadAddress_},
        {"ClientLoginCAFile", caFile}, {"ConnectTimeoutMs", "2000"},
        {"LookupTimeoutMs", "2000"},
    };
    for (const auto& [k, v] : keys) ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, k, v));
  }

  CZavAdiSession& Engine() {
    if (!engine_) {
      SessionOptions o;  // settings come from Vonaril.ini in ZAV_EXE_DIR
      o.timings.checkInterval = checkInterval_;
      o.timings.reloginWait = 300ms;
      o.timings.clientLoginTimeout = 5000ms;
      o.timings.silence = silence_;
      engine_ = std::make_unique<CZavAdiSession>(log_, std::move(o));
      engine_->SetFeatureHooks(log_.Hooks());
      log_.Attach(engine_.get());
    }
    return *engine_;
  }

  // A fresh engine and event log (the peer stays).
  void ResetEngine() {
    engine_.reset();
    log_.Attach(nullptr);
    log_.Clear();
    log_.ClearStates();
  }

  LoginParams Params() const {
    LoginParams p;
    p.nConnectOpt = kConnectOptFixedPort;
    p.partnerCode = kLibraryPartner;
    p.partnerPassword = kPartnerPassword;
    p.nLoginIDType = 1;
    p.loginId = kAlice;
    p.loginPassword = kAlicePassword;
    p.nLoginStateNotiSecondOpt = 1;
    return p;
  }

  // Login through to the phone list.
  void LogIn(const LoginParams& p) {
    int detail = -1;
    ASSERT_EQ(Engine().Login(p, &detail), 0);
    ASSERT_TRUE(log_.WaitLine("Login 0 0"));
  }
  void LogIn() { LogIn(Params()); }
  void Activate(int position = 11) {
    ASSERT_EQ(Engine().StartUsingPhone(position), 0);
    ASSERT_TRUE(log_.WaitLine("SetUsingPhone 0 0"));
  }

  bool WaitState(std::pair<int, int> want, std::chrono::milliseconds t = kWait) {
    const auto until = Clock::now() + t;
    while (Clock::now() < until) {
      if (Engine().LoginState() == want) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // Packets of op that the peer received, in order.
  std::vector<sim::ReceivedPacket> PacketsOf(int op) const {
    std::vector<sim::ReceivedPacket> out;
    for (auto& p : peer_->Packets())
      if (p.op == op) out.push_back(std::move(p));
    return out;
  }

  // When it returns true, everything the engine sent before the call has
  // reached the peer and every answer to it has been dispatched: a request
  // sent now travels behind them on the one socket, and the gateway answers
  // in order.
  bool Drain() {
    const std::size_t from = peer_->PacketCount();
    const std::size_t answered = log_.FeatureCount(OP_CLICKTOSMS_FREE_COUNT_CHECK);
    Context ctx = Engine().RequestCtx();
    Engine().Sender().SendSmsFreeCountCheck(ctx.ctx());
    return peer_->WaitForPacket(OP_CLICKTOSMS_FREE_COUNT_CHECK, kWait, from).has_value() &&
           log_.WaitFeatureCount(OP_CLICKTOSMS_FREE_COUNT_CHECK, answered + 1);
  }
  using Context = CZavAdiSession::Context;

  std::chrono::milliseconds checkInterval_ = 50ms;
  std::chrono::seconds silence_{13};
  std::unique_ptr<plat::ScratchDir> scratch_;
  std::string address_, deadAddress_;
  std::unique_ptr<sim::GatewayPeer> peer_;
  EventLog log_;
  std::unique_ptr<CZavAdiSession> engine_;
};

}  // namespace vonaril::e2e
