// The phone-manager object with its real engine and features, on a host STA
// thread, against the gateway stand-in on this process's own loopback
// address: the fixture of the feature tests.
//
// Members are called by name through IDispatch, as a script host calls them,
// so that a test is a table of (member, arguments, expected codes). Events are
// recorded by a sink on the host thread; a handler set with SetHandler runs
// there inside the event, where list rows can be read with Cell().
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "automation/session_adapter.h"
#include "automation/test_support.h"
#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/scratch_dir.h"
#include "platform/com/variant.h"
#include "session/session_settings.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/web/loopback.h"

namespace vonaril::testing {

// One in-argument of a member: a number, a UTF-8 text, or a null BSTR.
struct NullText {};
using Arg = std::variant<long, const char*, std::string, NullText>;

// pErr / pErrDetail of a method.
struct Codes {
  long err = 0, detail = 0;
  bool operator==(const Codes&) const = default;
};
inline void PrintTo(const Codes& c, std::ostream* os) {
  *os << "(" << c.err << ", " << c.detail << ")";
}

class ObjectFixture : public ::testing::Test {
 protected:
  static constexpr auto kWait = std::chrono::milliseconds(20000);  // a hang guard only
  static constexpr char kPartner[] = "LP01";
  static constexpr char kPartnerPassword[] = "partner-pw7";
  static constexpr char kUser[] = "alice";
  static constexpr char kUserPassword[] = "alice-pw1";
  static constexpr DISPID kEvLogin = 0x65, kEvSetUsingPhone = 0x66;

  // The loopback salt (0..7) of this fixture's stand-in.
  explicit ObjectFixture(unsigned salt = 5) : salt_(salt) {}

  // Override to script more accounts or phones; the default is one account
  // with the phones of Phones().
  virtual std::vector<sim::GatewayPhone> Phones() const {
    return {Phone(11, "07011110001", 2, 30, true), Phone(12, "01022223333", 1, 0, false)};
  }
  static sim::GatewayPhone Phone(int position, std::string number, int price, int sms,
                                 bool international) {
    sim::GatewayPhone p;
    p.position = position;
    p.phone = std::move(number);
    p.name = "line " + std::to_string(position);
    p.price_code = price;
    p.sms_cnt = sms;
    p.international_call = international;
    return p;
  }

  void SetUp() override {
    address_ = sim::PerProcessLoopback(salt_);
    peer_ = std::make_unique<sim::GatewayPeer>(address_);
    peer_->AddPartner({kPartner, kPartnerPassword, "0001", "library partner"});
    sim::GatewayAccount a;
    a.id = kUser;
    a.password = kUserPassword;
    a.entry_id = 4711;
    peer_->AddAccount(a);
    for (const sim::GatewayPhone& p : Phones()) peer_->AddPhone(kUser, p);
    ASSERT_TRUE(peer_->Start()) << "gateway peer on " << address_;

    const std::string exe = plat::ExeFolder();
    std::filesystem::create_directories(exe);
    const std::string ini = plat::JoinPath(exe, kSessionSettingsFile);
    const std::pair<const char*, std::string> keys[] = {
        {"ServiceHost", address_},
        {"FallbackGateway", sim::PerProcessLoopback((salt_ + 1) % 8)},
        {"ClientLoginCAFile", peer_->CaFile()},
        {"ConnectTimeoutMs", "2000"},
        {"LookupTimeoutMs", "2000"},
    };
    for (const auto& [k, v] : keys) ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, k, v));

    host_ = std::make_unique<HostThread>();
    OnHost([&] {
      obj_ = NewObject();
      sink_ = plat::com::ComPtr<RecordingSink>::Adopt(new RecordingSink("host"));
      sink_->onEvent = [this](const Received& r) { return handler_ ? handler_(r) : S_OK; };
      plat::com::ComPtr<IConnectionPointContainer> cpc;
      ASSERT_EQ(S_OK, obj_.As(&cpc));
      ASSERT_EQ(S_OK, cpc->FindConnectionPoint(DIID__IZavAdiEvents, cp_.put()));
      ASSERT_EQ(S_OK, cp_->Advise(sink_.get(), &cookie_));
    });
  }

  void TearDown() override {
    if (host_) {
      OnHost([&] {
        if (cp_ && cookie_) cp_->Unadvise(cookie_);
        cp_.Reset();
        obj_.Reset();
      });
      host_.reset();
    }
    peer_.reset();
    plat::ResetClock();
  }

  void OnHost(const std::function<void()>& fn) { host_->Run(fn); }

  // Logs in and waits for the successful EventLogin.
  void LogIn() {
    ASSERT_EQ(Codes{}, Call("Login", {11L, kPartner, kPartnerPassword, 1L, kUser, kUserPassword, 0L,
                                      0L, 0L}));
    std::optional<Received> ev = WaitEvent(kEvLogin);
    ASSERT_TRUE(ev);
    ASSERT_EQ("0", ev->args.at(0));
  }
  // Activates the phone `number` of the logged-in user.
  void UsePhone(const char* number = "07011110001") {
    ASSERT_EQ(Codes{}, Call("SetUsingPhone", {number}));
    std::optional<Received> ev = WaitEvent(kEvSetUsingPhone);
    ASSERT_TRUE(ev);
    ASSERT_EQ("0", ev->args.at(0)) << "activation of " << number;
  }
  // Both; check HasFatalFailure() after it (or use ASSERT_NO_FATAL_FAILURE).
  void Activate(const char* number = "07011110001") {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_NO_FATAL_FAILURE(UsePhone(number));
  }

  // A method with pErrDetail and pErr, called by name on the host thread.
  Codes Call(const char* member, const std::vector<Arg>& args) {
    Codes c{1, 1};
    OnHost([&] {
      std::vector<plat::com::Variant> in(args.size());
      for (std::size_t i = 0; i < args.size(); ++i) Set(in[i], args[i]);
      LONG detail = 1;
      VARIANT out;
      VariantInit(&out);
      out.vt = VT_BYREF | VT_I4;
      out.plVal = &detail;
      std::vector<VARIANT> all;
      all.push_back(out);
      for (std::size_t i = in.size(); i-- > 0;) all.push_back(in[i]);
      plat::com::Variant result;
      const HRESULT hr = Invoke(member, DISPATCH_METHOD, all, &result);
      ASSERT_EQ(S_OK, hr) << member;
      c.err = result.vt == VT_I4 ? result.lVal : 1;
      c.detail = detail;
    });
    return c;
  }

  // A property (AddCnt counts, GetData_UsingPhone), as text.
  std::string Property(const char* member) {
    std::string text;
    OnHost([&] {
      std::vector<VARIANT> none;
      plat::com::Variant v;
      ASSERT_EQ(S_OK, Invoke(member, DISPATCH_PROPERTYGET, none, &v)) << member;
      text = Text(v);
    });
    return text;
  }

  // A GetData_* cell as text. Call it on the host thread (inside a handler),
  // or anywhere through OnHost.
  std::string Cell(const char* accessor, long key, long row, const char* column) {
    plat::com::Variant k, r, c;
    k.vt = VT_I4, k.lVal = key;
    r.vt = VT_I4, r.lVal = row;
    Set(c, Arg(column));
    std::vector<VARIANT> args{c, r, k};
    plat::com::Variant v;
    if (FAILED(Invoke(accessor, DISPATCH_PROPERTYGET, args, &v))) return "<invoke failed>";
    return Text(v);
  }

  // The first recorded event that matches, waiting for it.
  std::optional<Received> WaitEvent(const std::function<bool(const Received&)>& match,
                                    std::chrono::milliseconds t = kWait) {
    const auto until = std::chrono::steady_clock::now() + t;
    do {
      for (const Received& r : sink_->received())
        if (match(r)) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
  }
  std::optional<Received> WaitEvent(DISPID id) {
    return WaitEvent([&](const Received& r) { return r.id == id; });
  }
  // Every event of id recorded so far.
  std::vector<Received> Events(DISPID id) const {
    std::vector<Received> out;
    for (const Received& r : sink_->received())
      if (r.id == id) out.push_back(r);
    return out;
  }
  // Runs on the host thread inside every event, after it was recorded.
  void SetHandler(std::function<HRESULT(const Received&)> fn) {
    OnHost([&] { handler_ = std::move(fn); });
  }

  static std::string Text(const VARIANT& v) {
    switch (v.vt) {
      case VT_BSTR:
        return plat::WideToUtf8(TextView(v.bstrVal));
      case VT_BOOL:
        return v.boolVal ? "true" : "false";
      case VT_I4:
        return std::to_string(v.lVal);
      default:
        return "<vt " + std::to_string(v.vt) + ">";
    }
  }

  std::string address_;
  plat::ScratchDir scratch_;  // before any thread: it sets the environment
  std::unique_ptr<sim::GatewayPeer> peer_;
  std::unique_ptr<HostThread> host_;
  plat::com::ComPtr<IZavAdi> obj_;
  plat::com::ComPtr<RecordingSink> sink_;
  plat::com::ComPtr<IConnectionPoint> cp_;
  DWORD cookie_ = 0;

 private:
  static void Set(plat::com::Variant& v, const Arg& a) {
    if (const long* n = std::get_if<long>(&a)) {
      v.vt = VT_I4;
      v.lVal = *n;
    } else if (const char* const* t = std::get_if<const char*>(&a)) {
      v.vt = VT_BSTR;
      v.bstrVal = plat::com::BStr::FromUtf8(*t).Detach();
    } else if (const std::string* s = std::get_if<std::string>(&a)) {
      v.vt = VT_BSTR;
      v.bstrVal = plat::com::BStr::FromUtf8(*s).Detach();
    } else {
      v.vt = VT_BSTR;
      v.bstrVal = nullptr;
    }
  }

  HRESULT Invoke(const char* member, WORD flags, std::vector<VARIANT>& reversedArgs,
                 VARIANT* result) {
    plat::com::BStr name = plat::com::BStr::FromUtf8(member);
    LPOLESTR names[] = {name.get()};
    DISPID id = 0;
    HRESULT hr = obj_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    DISPPARAMS dp{reversedArgs.data(), nullptr, static_cast<UINT>(reversedArgs.size()), 0};
    return obj_->Invoke(id, IID_NULL, 0, flags, &dp, result, nullptr, nullptr);
  }

  unsigned salt_;
  std::function<HRESULT(const Received&)> handler_;  // host thread
};

}  // namespace vonaril::testing
