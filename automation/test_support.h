// Test helpers for the automation object: a host thread with a
// single-threaded apartment and a message loop, a recording event sink, and a
// fake session engine installed through the session factory. Tests only.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/session_port.h"
#include "automation/zav_adi_object.h"
#include "platform/base/codepage.h"
#include "platform/com/apartment.h"
#include "platform/com/com_object.h"
#include "platform/com/message.h"

namespace vonaril::testing {

// A thread that enters an STA and runs GetMessage/DispatchMessage until
// stopped. Run() executes a function there and waits for it.
class HostThread {
 public:
  HostThread() {
    std::promise<DWORD> id;
    auto f = id.get_future();
    thread_ = std::thread([&id] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      MSG msg;
      PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // make sure the queue exists
      id.set_value(GetCurrentThreadId());
      while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
      CoUninitialize();
    });
    tid_ = f.get();
  }
  ~HostThread() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    Run([] { PostQuitMessage(0); });
    thread_.join();
  }
  DWORD id() const { return tid_; }
  void Run(const std::function<void()>& fn) {
    plat::com::RunInApartment(tid_, [&] {
      fn();
      return S_OK;
    });
  }

 private:
  std::thread thread_;
  DWORD tid_ = 0;
};

// One received event: its DISPID and its arguments in declaration order
// (numbers as text, texts as UTF-8).
struct Received {
  DISPID id;
  std::vector<std::string> args;
  DWORD thread;
};

class RecordingSink final : public plat::com::ComObject<RecordingSink, IDispatch> {
 public:
  using Handler = std::function<HRESULT(const Received&)>;
  explicit RecordingSink(std::string name, std::vector<std::string>* order = nullptr)
      : ComObject(nullptr), name_(std::move(name)), order_(order) {}

  Handler onEvent;  // runs on the sink's thread inside Invoke

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    Received r{id, {}, GetCurrentThreadId()};
    for (UINT i = p->cArgs; i-- > 0;) {
      const VARIANT& v = p->rgvarg[i];
      if (v.vt == VT_BSTR)
        r.args.push_back(plat::WideToUtf8(TextView(v.bstrVal)));
      else
        r.args.push_back(std::to_string(v.lVal));
    }
    {
      std::lock_guard lock(mu_);
      received_.push_back(r);
      if (order_) order_->push_back(name_);
    }
    return onEvent ? onEvent(r) : S_OK;
  }

  std::vector<Received> received() const {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  std::string name_;
  std::vector<std::string>* order_;
  mutable std::mutex mu_;
  std::vector<Received> received_;
};

// A session engine whose state the test sets. Login issues the callback
// password like the real engine and accepts.
class FakeSession final : public SessionPort {
 public:
  explicit FakeSession(SessionHost& host, std::atomic<DWORD>* destroyedOn)
      : host_(host), destroyedOn_(destroyedOn) {}
  ~FakeSession() override {
    if (destroyedOn_) destroyedOn_->store(GetCurrentThreadId());
  }

  // Test controls.
  void SetState(bool running, SessionFlags flags) {
    std::lock_guard lock(mu_);
    running_ = running;
    flags_ = flags;
  }
  void SetPhones(std::vector<PhoneListEntry> phones) {
    std::lock_guard lock(mu_);
    phones_ = std::move(phones);
  }
  std::string password() const {
    std::lock_guard lock(mu_);
    return password_;
  }
  IZavAdi* callbacks() { return host_.Callbacks(); }

  std::vector<LoginParams> logins;
  std::vector<int> activated;
  std::vector<FeatureCall> features;
  std::vector<std::pair<int, int>> loginStates;
  int logouts = 0;
  MethodResult featureAnswer{kErrUnsupportedOperation, 0};
  std::exception_ptr featureThrows;  // rethrown by SendFeatureRequest when set

  bool Running() const override {
    std::lock_guard lock(mu_);
    return running_;
  }
  SessionFlags Flags() const override {
    std::lock_guard lock(mu_);
    return flags_;
  }
  std::string LoginId() const override { return logins.empty() ? "" : logins.back().loginId; }
  std::string LoginPassword() const override {
    return logins.empty() ? "" : logins.back().loginPassword;
  }
  int LoginIdType() const override { return logins.empty() ? -1 : logins.back().nLoginIDType; }
  std::vector<PhoneListEntry> PhoneList() const override {
    std::lock_guard lock(mu_);
    return phones_;
  }
  std::optional<PhoneListEntry> CurrentPhone() const override { return std::nullopt; }
  std::string CallbackPassword() const override { return password(); }
  MethodResult Login(const LoginParams& args) override {
    {
      std::lock_guard lock(mu_);
      if (password_.empty()) password_ = host_.IssueCallbackPassword();
    }
    logins.push_back(args);
    return {};
  }
  void ClearActivationFlags() override {
    std::lock_guard lock(mu_);
    flags_.phoneSelected = flags_.identityVerified = false;
    flags_.publicAddressKnown = flags_.localAddressRegistered = false;
  }
  MethodResult SetUsingPhone(int positionCode) override {
    activated.push_back(positionCode);
    return {};
  }
  MethodResult Logout() override {
    ++logouts;
    return {};
  }
  void ReportLoginState(int state, int detail) override { loginStates.emplace_back(state, detail); }
  MethodResult SendFeatureRequest(const FeatureCall& call) override {
    features.push_back(call);
    if (featureThrows) std::rethrow_exception(featureThrows);
    return featureAnswer;
  }

 private:
  SessionHost& host_;
  std::atomic<DWORD>* destroyedOn_;
  mutable std::mutex mu_;
  bool running_ = false;
  SessionFlags flags_;
  std::vector<PhoneListEntry> phones_;
  std::string password_;
};

// Installs a factory that makes FakeSessions; `last` is the newest one.
class FakeFactory {
 public:
  FakeFactory() {
    previous_ = SetSessionFactory([this](SessionHost& host) {
      auto s = std::make_unique<FakeSession>(host, &destroyedOn);
      last = s.get();
      return s;
    });
  }
  ~FakeFactory() { SetSessionFactory(previous_); }
  FakeSession* last = nullptr;
  std::atomic<DWORD> destroyedOn{0};

 private:
  SessionFactory previous_;
};

inline plat::com::ComPtr<IZavAdi> NewObject() {
  plat::com::ComPtr<IZavAdi> obj;
  CZavAdi::Create(nullptr, IID_IZavAdi, obj.put_void());
  return obj;
}

inline plat::com::BStr B(const char* utf8) { return plat::com::BStr::FromUtf8(utf8); }

inline constexpr SessionFlags kLoggedInFlags{true, true, false, false, false, false};
inline constexpr SessionFlags kActiveFlags{true, true, true, true, true, true};

// Logs the object in through the fake engine and leaves it logged in.
inline void LogIn(IZavAdi* obj, FakeFactory& f, SessionFlags flags = kActiveFlags) {
  LONG err = 0, detail = 0;
  auto pc = B("AB12"), pp = B("partnerpw"), id = B("user01"), pw = B("secret");
  obj->Login(11, pc.get(), pp.get(), 1, id.get(), pw.get(), 0, 0, 0, &detail, &err);
  if (f.last) f.last->SetState(true, flags);
}

}  // namespace vonaril::testing
