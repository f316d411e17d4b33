// The fixture of the benchmarks that drive a logged-in phone-manager object
// (and the account that those driving the session engine alone log in with):
// the gateway stand-in with one partner and one account with one phone, the
// object's settings pointing at it, and the object on a host thread of its
// own (a single-threaded apartment with a message loop) with the caller's
// sink advised and Login called. The sink hears the login's outcome; the
// caller waits for it there.
//
// The caller makes a plat::ScratchDir before any thread (it sets the
// environment the settings are found by). Ownership: the host thread is
// started by the constructor and ended and joined by the destructor, which
// releases the object on that thread.
#pragma once

#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "automation/zav_adi_object.h"
#include "bench/harness.h"
#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/com/com.h"
#include "session/login_params.h"
#include "session/session_settings.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/web/loopback.h"

namespace zavbench {

// The account the fixture's gateway knows and the object logs in with.
inline constexpr const char* kPartnerCode = "LP01";
inline constexpr const char* kPartnerPassword = "partner-pw7";
inline constexpr const char* kLoginId = "alice";
inline constexpr const char* kLoginPassword = "alice-pw1";
inline constexpr const char* kPhone = "07011110001";
inline constexpr int kPhonePosition = 11;

// One partner, one account with one phone.
inline void ScriptGateway(sim::GatewayPeer& peer) {
  peer.AddPartner({kPartnerCode, kPartnerPassword, "0001", "library partner"});
  sim::GatewayAccount account;
  account.id = kLoginId;
  account.password = kLoginPassword;
  peer.AddAccount(account);
  sim::GatewayPhone phone;
  phone.position = kPhonePosition;
  phone.phone = kPhone;
  peer.AddPhone(kLoginId, phone);
}

// The fixture account's login, for benchmarks that drive the session engine
// without the object.
inline vonaril::LoginParams FixtureLogin() {
  vonaril::LoginParams p;
  p.partnerCode = kPartnerCode;
  p.partnerPassword = kPartnerPassword;
  p.loginId = kLoginId;
  p.loginPassword = kLoginPassword;
  return p;
}

class LoggedInHost {
 public:
  explicit LoggedInHost(IDispatch* sink) : sink_(sink) {
    ScriptGateway(peer_);
    Check(peer_.Start(), "gateway peer did not start");
    // The object's engine reads Vonaril.ini from the host's folder.
    const std::string exe = plat::ExeFolder();
    std::filesystem::create_directories(exe);
    const std::string ini = plat::JoinPath(exe, vonaril::kSessionSettingsFile);
    plat::IniWrite(ini, vonaril::kSessionSettingsSection, "ServiceHost", address_);
    plat::IniWrite(ini, vonaril::kSessionSettingsSection, "FallbackGateway", address_);
    std::promise<DWORD> ready;
    thread_ = std::thread([&] { Run(ready); });
    id_ = ready.get_future().get();
  }
  ~LoggedInHost() {
    plat::com::RunInApartment(id_, [] {
      PostQuitMessage(0);
      return S_OK;
    });
    thread_.join();
  }
  LoggedInHost(const LoggedInHost&) = delete;
  LoggedInHost& operator=(const LoggedInHost&) = delete;

  // Runs f on the host thread and waits for it.
  template <class F>
  void OnHost(F&& f) {
    plat::com::RunInApartment(id_, [&] {
      f();
      return S_OK;
    });
  }
  // The object, for calls made through OnHost.
  vonaril::IZavAdi* Object() { return obj_.get(); }
  sim::GatewayPeer& Peer() { return peer_; }

 private:
  void Run(std::promise<DWORD>& ready) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    vonaril::CZavAdi::Create(nullptr, vonaril::IID_IZavAdi, obj_.put_void());
    plat::com::ComPtr<IConnectionPointContainer> cpc;
    obj_.As(&cpc);
    plat::com::ComPtr<IConnectionPoint> cp;
    cpc->FindConnectionPoint(vonaril::DIID__IZavAdiEvents, cp.put());
    DWORD cookie = 0;
    cp->Advise(sink_, &cookie);
    auto pc = plat::com::BStr::FromUtf8(kPartnerCode);
    auto pp = plat::com::BStr::FromUtf8(kPartnerPassword);
    auto id = plat::com::BStr::FromUtf8(kLoginId), pw = plat::com::BStr::FromUtf8(kLoginPassword);
    LONG err = 0, detail = 0;
    obj_->Login(11, pc.get(), pp.get(), 1, id.get(), pw.get(), 0, 0, 0, &detail, &err);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    ready.set_value(GetCurrentThreadId());
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    cp->Unadvise(cookie);
    obj_.Reset();  // the engine ends here, on the host thread
    CoUninitialize();
  }

  std::string address_ = sim::PerProcessLoopback(1);
  sim::GatewayPeer peer_{address_};
  IDispatch* sink_;  // the caller's; it outlives the fixture
  plat::com::ComPtr<vonaril::IZavAdi> obj_;
  std::thread thread_;
  DWORD id_ = 0;
};

}  // namespace zavbench
