#include "platform/com/global_interface_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/com/apartment.h"
#include "platform/com/com_object.h"
#include "platform/com/message.h"

namespace {

using namespace plat::com;

// A dispatch object that records the thread of each Invoke and can run a
// hook inside it.
class Target final : public ComObject<Target, IDispatch> {
 public:
  explicit Target(IUnknown* outer, std::atomic<int>* alive) : ComObject(outer), alive_(alive) {
    ++*alive_;
  }
  ~Target() override { --*alive_; }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT* result,
                                   EXCEPINFO*, UINT*) override {
    lastThread = GetCurrentThreadId();
    if (hook) hook();
    // Writes through the caller's by-reference argument, as an event sink may.
    if (dp && dp->cArgs == 1 && dp->rgvarg[0].vt == (VT_BYREF | VT_I4)) *dp->rgvarg[0].plVal = id;
    if (result) {
      result->vt = VT_I4;
      result->lVal = id * 10;
    }
    return S_OK;
  }

  std::atomic<DWORD> lastThread{0};
  std::function<void()> hook;

 private:
  std::atomic<int>* alive_;
};

// An STA thread that runs a message loop until told to stop.
class StaThread {
 public:
  StaThread() {
    thread_ = std::thread([this] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      tid_ = GetCurrentThreadId();
      MSG m;
      while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
      CoUninitialize();
    });
    while (!tid_) std::this_thread::yield();
  }
  ~StaThread() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    RunInApartment(tid_, [] {
      PostQuitMessage(0);
      return S_OK;
    });
    thread_.join();
  }
  DWORD tid() const { return tid_; }

 private:
  std::atomic<DWORD> tid_{0};
  std::thread thread_;
};

HRESULT CallId(IDispatch* d, DISPID id, LONG* out = nullptr) {
  VARIANT arg{};
  arg.vt = VT_BYREF | VT_I4;
  LONG dummy = 0;
  arg.plVal = out ? out : &dummy;
  DISPPARAMS dp = {&arg, nullptr, 1, 0};
  Variant result;
  return d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, &result, nullptr,
                   nullptr);
}

class GitTest : public ::testing::Test {
 protected:
  IGlobalInterfaceTable* git = GlobalInterfaceTable();
  std::atomic<int> alive{0};

  // Creates a Target on the STA thread and registers it there.
  DWORD RegisterOn(const StaThread& sta, Target** raw) {
    DWORD cookie = 0;
    RunInApartment(sta.tid(), [&] {
      auto* t = new Target(nullptr, &alive);
      *raw = t;
      HRESULT hr = git->RegisterInterfaceInGlobal(t, IID_IDispatch, &cookie);
      t->Release();  // the table holds it now
      return hr;
    });
    return cookie;
  }
};

TEST_F(GitTest, ProxiedCallRunsOnTheOwnerThread) {
  StaThread sta;
  Target* target = nullptr;
  DWORD cookie = RegisterOn(sta, &target);
  ASSERT_NE(cookie, 0u);

  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IDispatch> proxy;
    ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IDispatch, proxy.put_void()), S_OK);
    EXPECT_NE(static_cast<void*>(proxy.get()), static_cast<void*>(target));
    LONG out = 0;
    ASSERT_EQ(CallId(proxy.get(), 7, &out), S_OK);
    EXPECT_EQ(out, 7);  // written back through the caller's reference
    EXPECT_EQ(target->lastThread.load(), sta.tid());
    // Another interface than IDispatch cannot cross apartments.
    void* p = nullptr;
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IClassFactory, &p), E_NOINTERFACE);
    CoUninitialize();
  }).join();

  // From the owner thread itself the table gives the object, and calls run directly.
  RunInApartment(sta.tid(), [&] {
    ComPtr<IDispatch> direct;
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IDispatch, direct.put_void()), S_OK);
    EXPECT_EQ(static_cast<void*>(direct.get()), static_cast<void*>(target));
    return S_OK;
  });
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), E_INVALIDARG);
  sta.Stop();
  EXPECT_EQ(alive.load(), 0);
}

// As on Windows: an object of the multithreaded apartment is not handed to a
// single-threaded one as it is; the STA's calls go through a proxy and run on
// a thread of the MTA, while the STA keeps serving its own queue.
TEST_F(GitTest, AnObjectOfTheMultithreadedApartmentReachesAnStaThroughAProxy) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  auto* target = new Target(nullptr, &alive);
  DWORD cookie = 0;
  ASSERT_EQ(git->RegisterInterfaceInGlobal(target, IID_IDispatch, &cookie), S_OK);
  target->Release();  // the table holds it now
  const DWORD mtaThread = GetCurrentThreadId();

  // Another MTA thread gets the object itself.
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IDispatch> same;
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IDispatch, same.put_void()), S_OK);
    EXPECT_EQ(static_cast<void*>(same.get()), static_cast<void*>(target));
    CoUninitialize();
  }).join();

  StaThread sta;
  RunInApartment(sta.tid(), [&] {
    ComPtr<IDispatch> proxy;
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IDispatch, proxy.put_void()), S_OK);
    EXPECT_NE(static_cast<void*>(proxy.get()), static_cast<void*>(target));
    LONG out = 0;
    EXPECT_EQ(CallId(proxy.get(), 5, &out), S_OK);
    EXPECT_EQ(out, 5);
    const DWORD ran = target->lastThread.load();
    EXPECT_NE(ran, sta.tid());
    EXPECT_NE(ran, 0u);
    EXPECT_NE(ran, mtaThread);  // a thread of the MTA made for the call
    return S_OK;
  });
  EXPECT_EQ(git->RevokeInterfaceFromGlobal(cookie), S_OK);
  sta.Stop();
  CoUninitialize();
  EXPECT_EQ(alive.load(), 0);
}

TEST_F(GitTest, CallsFromOutsideAnApartmentAreRefused) {
  void* p = nullptr;
  DWORD cookie = 0;
  std::thread([&] {
    EXPECT_EQ(git->GetInterfaceFromGlobal(1, IID_IDispatch, &p), CO_E_NOTINITIALIZED);
    std::atomic<int> a{0};
    auto* t = new Target(nullptr, &a);
    EXPECT_EQ(git->RegisterInterfaceInGlobal(t, IID_IDispatch, &cookie), CO_E_NOTINITIALIZED);
    t->Release();
  }).join();
}

TEST_F(GitTest, OwnerWaitingWhilePumpingServesTheCall) {
  StaThread sta;
  Target* target = nullptr;
  DWORD cookie = RegisterOn(sta, &target);

  // The owner is busy in a wait of its own (for a worker to finish) while the
  // worker calls into it.
  HRESULT workerHr = E_FAIL;
  RunInApartment(sta.tid(), [&] {
    JoinableThread worker([&] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // an STA caller pumps too
      ComPtr<IDispatch> proxy;
      git->GetInterfaceFromGlobal(cookie, IID_IDispatch, proxy.put_void());
      workerHr = proxy ? CallId(proxy.get(), 3) : E_POINTER;
      proxy.Reset();
      CoUninitialize();
    });
    worker.Join();
    return S_OK;
  });
  EXPECT_EQ(workerHr, S_OK);
  EXPECT_EQ(target->lastThread.load(), sta.tid());
  git->RevokeInterfaceFromGlobal(cookie);
}

TEST_F(GitTest, OwnerReleasingTheObjectInsideTheCallDoesNotDeadlock) {
  StaThread sta;
  Target* target = nullptr;
  DWORD cookie = RegisterOn(sta, &target);
  // Inside the proxied call, the owner revokes the entry (the last reference
  // it knew of) and ends a thread that is itself calling in.
  target->hook = [&] {
    git->RevokeInterfaceFromGlobal(cookie);
    JoinableThread late([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      RunInApartment(sta.tid(), [] { return S_OK; });
      CoUninitialize();
    });
    late.Join();
  };
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IDispatch> proxy;
    ASSERT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IDispatch, proxy.put_void()), S_OK);
    EXPECT_EQ(CallId(proxy.get(), 5), S_OK);
    EXPECT_EQ(alive.load(), 1);  // the proxy keeps it alive
    proxy.Reset();               // its release is carried to the owner
    CoUninitialize();
  }).join();
  RunInApartment(sta.tid(), [] { return S_OK; });  // lets the queued release run
  EXPECT_EQ(alive.load(), 0);
}

TEST_F(GitTest, DeadApartmentGivesDisconnected) {
  auto sta = std::make_unique<StaThread>();
  Target* target = nullptr;
  DWORD cookie = RegisterOn(*sta, &target);
  std::atomic<bool> haveProxy{false}, ownerGone{false};
  HRESULT after = S_OK;
  std::thread worker([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IDispatch> proxy;
    git->GetInterfaceFromGlobal(cookie, IID_IDispatch, proxy.put_void());
    haveProxy = true;
    while (!ownerGone) std::this_thread::yield();
    after = CallId(proxy.get(), 1);
    CoUninitialize();
  });
  while (!haveProxy) std::this_thread::yield();
  sta.reset();  // the owner's apartment ends: its entries go, its objects are released
  EXPECT_EQ(alive.load(), 0);
  ownerGone = true;
  worker.join();
  EXPECT_EQ(after, RPC_E_DISCONNECTED);
  void* p = nullptr;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(git->GetInterfaceFromGlobal(cookie, IID_IDispatch, &p), E_INVALIDARG);
    CoUninitialize();
  }).join();
}

TEST_F(GitTest, CallQueuedWhenTheOwnerEndsFailsInsteadOfHanging) {
  std::atomic<DWORD> tid{0};
  std::atomic<bool> release{false};
  DWORD cookie = 0;
  std::thread owner([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    auto* t = new Target(nullptr, &alive);
    git->RegisterInterfaceInGlobal(t, IID_IDispatch, &cookie);
    t->Release();
    tid = GetCurrentThreadId();
    // Never pumps: the call below stays queued until the apartment ends.
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CoUninitialize();
  });
  while (!tid) std::this_thread::yield();
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComPtr<IDispatch> proxy;
    git->GetInterfaceFromGlobal(cookie, IID_IDispatch, proxy.put_void());
    std::thread ender([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
    EXPECT_EQ(CallId(proxy.get(), 1), RPC_E_DISCONNECTED);
    ender.join();
    CoUninitialize();
  }).join();
  owner.join();
  EXPECT_EQ(alive.load(), 0);
}

}  // namespace
