// The runtime of the process: thread queues, apartments, waits and the
// global interface table with its proxies.
//
// Ownership: each thread's ThreadState (thread_local) owns its Queue through a
// shared_ptr; the global tables hold weak references to queues and the stubs
// of the global interface table. A Stub holds the registered object and is
// shared by the table entry and every proxy; the object is released on the
// owner's thread (or when the owner's apartment ends). Globals are created on
// first use and never destroyed, so that threads ending late find them.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/runtime.h"

namespace plat::com::detail {
namespace {

using Clock = std::chrono::steady_clock;

// The queue's wake-up: a generation counter under a mutex, bumped by every
// post and every completed call. The condition is notified after the mutex
// is let go, so that the woken thread does not wake into a held lock. A thread that waits in
// poll(2) instead of on the condition (WaitPumpingOrReady) counts itself in `pollers`; while it
// does, every bump also writes the eventfd it polls. Once the owner has asked
// for the descriptor (QueueReadyFd, a host loop watching it), every bump
// writes it.
struct Signal {
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t gen = 0;
  int wakeFd = -1;  // eventfd, made by the first poller; owned here
  int pollers = 0;
  bool watched = false;  // QueueReadyFd was called: always write wakeFd

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  ~Signal() {
    if (wakeFd >= 0) ::close(wakeFd);
  }

  // Under mu; Wake() follows once mu is let go.
  void BumpLocked() {
    ++gen;
    if ((pollers > 0 || watched) && wakeFd >= 0) ::eventfd_write(wakeFd, 1);
  }
  void Wake() { cv.notify_all(); }
};

// A call posted into an apartment. Lives on the caller's stack until done.
struct Call {
  const std::function<HRESULT()>* fn;
  std::shared_ptr<Signal> waiter;  // the caller's wake-up
  std::atomic<bool> done{false};
  HRESULT hr = RPC_E_DISCONNECTED;
};

const HWND kComWindow = reinterpret_cast<HWND>(std::uintptr_t{0x10});
constexpr UINT kCallMessage = 0xC3F0;
constexpr UINT kReleaseMessage = 0xC3F1;

struct Queue : Signal {
  DWORD tid = 0;
  std::deque<MSG> msgs;
  std::unordered_multiset<LPARAM> internal;  // calls and releases still queued
  bool quit = false;
  int quitCode = 0;
  bool staAlive = false;
  bool closed = false;
};

void Complete(Call* call, HRESULT hr) {
  std::shared_ptr<Signal> w = call->waiter;  // call may vanish once done is seen
  {
    std::lock_guard lock(w->mu);
    call->hr = hr;
    call->done.store(true);
    w->BumpLocked();
  }
  w->Wake();
}

struct Window {
  DWORD tid = 0;
  std::weak_ptr<Queue> queue;
  std::shared_ptr<MessageHandler> handler;
};

struct Stub;

struct Globals {
  std::mutex mu;
  std::map<DWORD, std::weak_ptr<Queue>> queues;
  std::map<std::uintptr_t, Window> windows;
  std::uintptr_t nextWindow = 0x1000;
  // Global interface table.
  std::map<DWORD, std::shared_ptr<Stub>> git;
  DWORD nextCookie = 0x100;
  std::multimap<DWORD, std::weak_ptr<Stub>> stubsByOwner;  // STA owner tid -> stubs
};

Globals& G() {
  static Globals* g = new Globals;
  return *g;
}

DWORD SelfTid() {
  thread_local DWORD tid = static_cast<DWORD>(::syscall(SYS_gettid));
  return tid;
}

void EndApartment(Queue& q);

struct ThreadState {
  std::shared_ptr<Queue> queue;
  int initCount = 0;
  ApartmentKind kind = ApartmentKind::kNone;

  Queue& EnsureQueue() {
    if (!queue) {
      queue = std::make_shared<Queue>();
      queue->tid = SelfTid();
      std::lock_guard lock(G().mu);
      G().queues[queue->tid] = queue;
    }
    return *queue;
  }

  ~ThreadState() {
    if (!queue) return;
    if (kind == ApartmentKind::kSingleThreaded) EndApartment(*queue);
    kind = ApartmentKind::kNone;
    initCount = 0;
    std::vector<Window> gone;  // handlers end outside the lock
    {
      std::lock_guard lock(G().mu);
      G().queues.erase(queue->tid);
      for (auto it = G().windows.begin(); it != G().windows.end();) {
        if (it->second.tid == queue->tid) {
          gone.push_back(std::move(it->second));
          it = G().windows.erase(it);
        } else {
          ++it;
        }
      }
    }
    std::lock_guard lock(queue->mu);
    queue->closed = true;
    queue->msgs.clear();
  }
};

ThreadState& T() {
  thread_local ThreadState t;
  return t;
}

std::shared_ptr<Queue> QueueOf(DWORD tid) {
  std::lock_guard lock(G().mu);
  auto it = G().queues.find(tid);
  return it == G().queues.end() ? nullptr : it->second.lock();
}

bool Push(Queue& q, const MSG& m, bool needSta) {
  {
    std::lock_guard lock(q.mu);
    if (q.closed || (needSta && !q.staAlive)) return false;
    q.msgs.push_back(m);
    if (m.hwnd == kComWindow) q.internal.insert(m.lParam);
    q.BumpLocked();
  }
  q.Wake();
  return true;
}

MSG MakeMsg(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = w;
  m.lParam = l;
  m.time = GetTickCount();
  return m;
}

bool Matches(const MSG& m, HWND hwnd, UINT min, UINT max) {
  if (hwnd == reinterpret_cast<HWND>(-1)) {
    if (m.hwnd) return false;
  } else if (hwnd && m.hwnd != hwnd) {
    return false;
  }
  if (min == 0 && max == 0) return true;
  return m.message >= min && m.message <= max;
}

// ---- Global interface table entries --------------------------------------

struct Stub {
  std::mutex mu;
  ComPtr<IUnknown> obj;    // as registered (riid)
  ComPtr<IDispatch> disp;  // null when the object is not dispatch-based
  IID iid;
  DWORD ownerTid = 0;  // 0: the multithreaded apartment
  std::weak_ptr<Queue> owner;

  // Releases the object; owner thread (or the ending apartment) only.
  void Disconnect() {
    ComPtr<IUnknown> o;
    ComPtr<IDispatch> d;
    {
      std::lock_guard lock(mu);
      o = std::move(obj);
      d = std::move(disp);
    }
  }

  ~Stub() {
    IUnknown* o = obj.Detach();
    IDispatch* d = disp.Detach();
    if (!o && !d) return;
    if (ownerTid == 0 || ownerTid == SelfTid()) {
      if (d) d->Release();
      if (o) o->Release();
      return;
    }
    auto q = owner.lock();
    auto post = [&](IUnknown* p) {
      if (!p) return;
      if (!q ||
          !Push(*q, MakeMsg(kComWindow, kReleaseMessage, 0, reinterpret_cast<LPARAM>(p)), true))
        p->Release();  // the apartment is gone: nothing else will release it
    };
    post(d);
    post(o);
  }
};

void EndApartment(Queue& q) {
  std::vector<MSG> pending;
  {
    std::lock_guard lock(q.mu);
    q.staAlive = false;
    for (auto it = q.msgs.begin(); it != q.msgs.end();) {
      if (it->hwnd == kComWindow) {
        pending.push_back(*it);
        if (auto i = q.internal.find(it->lParam); i != q.internal.end()) q.internal.erase(i);
        it = q.msgs.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const MSG& m : pending) {
    if (m.message == kCallMessage)
      Complete(reinterpret_cast<Call*>(m.lParam), RPC_E_DISCONNECTED);
    else if (m.message == kReleaseMessage)
      reinterpret_cast<IUnknown*>(m.lParam)->Release();
  }
  std::vector<std::shared_ptr<Stub>> stubs;  // released outside the lock
  {
    std::lock_guard lock(G().mu);
    auto range = G().stubsByOwner.equal_range(q.tid);
    for (auto it = range.first; it != range.second; ++it)
      if (auto s = it->second.lock()) stubs.push_back(std::move(s));
    G().stubsByOwner.erase(range.first, range.second);
    for (auto it = G().git.begin(); it != G().git.end();) {
      if (it->second->ownerTid == q.tid) {
        stubs.push_back(std::move(it->second));
        it = G().git.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : stubs) s->Disconnect();
}

// ---- Waiting ---------------------------------------------------------------

// Takes the first message that a waiting STA serves: apartment calls and
// window messages. WM_NULL thread messages (wake-ups) are dropped.
bool TakeServable(Queue& q, MSG* out) {
  for (auto it = q.msgs.begin(); it != q.msgs.end();) {
    if (it->hwnd) {
      *out = *it;
      q.msgs.erase(it);
      return true;
    }
    if (it->message == WM_NULL)
      it = q.msgs.erase(it);
    else
      ++it;
  }
  return false;
}

LRESULT Dispatch(const MSG* msg);

// Pumps q until done() holds or the deadline passes. done is read without
// the queue's lock; whoever makes it true bumps the queue (or posts to it),
// otherwise it is seen within the poll interval.
bool PumpUntil(Queue& q, const std::function<bool()>& done, std::optional<Clock::time_point> dl,
               std::chrono::milliseconds poll, bool serve = true) {
  for (;;) {
    std::uint64_t seen;
    MSG m;
    bool got = false;
    {
      std::lock_guard lock(q.mu);
      seen = q.gen;
      if (serve) got = TakeServable(q, &m);
    }
    if (got) {
      Dispatch(&m);
      continue;
    }
    if (done()) return true;
    std::unique_lock lock(q.mu);
    if (q.gen != seen) continue;
    auto until = Clock::now() + poll;
    if (dl) {
      if (Clock::now() >= *dl) return done();
      until = std::min(until, *dl);
    }
    q.cv.wait_until(lock, until);
  }
}

// Posts fn into the STA of q and waits for it.
HRESULT PostCallAndWait(const std::shared_ptr<Queue>& q, const std::function<HRESULT()>& fn) {
  ThreadState& t = T();
  Call call;
  call.fn = &fn;
  const bool pump = t.kind == ApartmentKind::kSingleThreaded;
  if (pump)
    call.waiter = t.queue;
  else
    call.waiter = std::make_shared<Signal>();
  if (!Push(*q, MakeMsg(kComWindow, kCallMessage, 0, reinterpret_cast<LPARAM>(&call)), true))
    return RPC_E_DISCONNECTED;
  if (pump) {
    PumpUntil(
        *t.queue, [&] { return call.done.load(); }, std::nullopt, std::chrono::hours(1));
  } else {
    std::unique_lock lock(call.waiter->mu);
    call.waiter->cv.wait(lock, [&] { return call.done.load(); });
  }
  // Complete() set hr before done, under the waiter's lock.
  std::lock_guard lock(call.waiter->mu);
  return call.hr;
}

LRESULT Dispatch(const MSG* msg) {
  if (!msg) return 0;
  if (msg->hwnd == kComWindow) {
    ThreadState& t = T();
    if (!t.queue) return 0;
    {
      std::lock_guard lock(t.queue->mu);
      auto it = t.queue->internal.find(msg->lParam);
      if (it == t.queue->internal.end()) return 0;  // not (or no longer) ours
      t.queue->internal.erase(it);
    }
    if (msg->message == kCallMessage) {
      auto* call = reinterpret_cast<Call*>(msg->lParam);
      Complete(call, (*call->fn)());
    } else if (msg->message == kReleaseMessage) {
      reinterpret_cast<IUnknown*>(msg->lParam)->Release();
    }
    return 0;
  }
  if (!msg->hwnd) return 0;
  std::shared_ptr<MessageHandler> handler;
  {
    std::lock_guard lock(G().mu);
    auto it = G().windows.find(reinterpret_cast<std::uintptr_t>(msg->hwnd));
    if (it == G().windows.end() || it->second.tid != SelfTid()) return 0;
    handler = it->second.handler;
  }
  return (*handler)(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// ---- Proxies ----------------------------------------------------------------

// Runs fn on a thread of the multithreaded apartment while the caller waits
// (an STA caller serving its queue meanwhile).
HRESULT CallInMultithreadedApartment(const std::function<HRESULT()>& fn) {
  HRESULT hr = RPC_E_DISCONNECTED;
  std::atomic<bool> done{false};
  const DWORD caller = SelfTid();
  std::thread worker([&] {
    const bool joined = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    hr = fn();
    if (joined) ::CoUninitialize();
    done.store(true);
    ::PostThreadMessageA(caller, WM_NULL, 0, 0);  // let the caller's pump look at once
  });
  ThreadState& t = T();
  if (t.kind == ApartmentKind::kSingleThreaded && t.queue)
    PumpUntil(
        *t.queue, [&] { return done.load(); }, std::nullopt, std::chrono::hours(1));
  worker.join();
  return hr;
}

class DispatchProxy final : public ComObject<DispatchProxy, IDispatch> {
 public:
  DispatchProxy(IUnknown* outer, std::shared_ptr<Stub> stub)
      : ComObject(outer), stub_(std::move(stub)) {}

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
    return Call([&](IDispatch* d) { return d->GetTypeInfoCount(n); });
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo** out) override {
    return Call([&](IDispatch* d) { return d->GetTypeInfo(i, lcid, out); });
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT n, LCID lcid,
                                          DISPID* ids) override {
    return Call([&](IDispatch* d) { return d->GetIDsOfNames(riid, names, n, lcid, ids); });
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp,
                                   VARIANT* result, EXCEPINFO* ei, UINT* argErr) override {
    return Call(
        [&](IDispatch* d) { return d->Invoke(id, riid, lcid, flags, dp, result, ei, argErr); });
  }

 protected:
  void* FindInterface(REFIID riid) override {
    if (IsEqualIID(riid, stub_->iid)) return static_cast<IDispatch*>(this);
    return nullptr;
  }

 private:
  template <class F>
  HRESULT Call(F&& f) {
    auto target = [&]() -> HRESULT {
      ComPtr<IDispatch> d;
      {
        std::lock_guard lock(stub_->mu);
        d = stub_->disp;
      }
      if (!d) return RPC_E_DISCONNECTED;
      return f(d.get());
    };
    ThreadState& t = T();
    if (stub_->ownerTid == 0) {
      // An object of the multithreaded apartment runs its calls there.
      if (t.kind == ApartmentKind::kMultiThreaded) return target();
      return CallInMultithreadedApartment(target);
    }
    if (stub_->ownerTid == SelfTid() && t.kind == ApartmentKind::kSingleThreaded) return target();
    auto q = stub_->owner.lock();
    if (!q) return RPC_E_DISCONNECTED;
    std::function<HRESULT()> fn = target;
    return PostCallAndWait(q, fn);
  }

  std::shared_ptr<Stub> stub_;
};

// ---- The runtime -------------------------------------------------------------

class Local final : public Runtime {
 public:
  HRESULT Initialize(DWORD coInit) override {
    ThreadState& t = T();
    ApartmentKind want = (coInit & COINIT_APARTMENTTHREADED) ? ApartmentKind::kSingleThreaded
                                                             : ApartmentKind::kMultiThreaded;
    if (t.initCount > 0) {
      if (t.kind != want) return RPC_E_CHANGED_MODE;
      ++t.initCount;
      return S_FALSE;
    }
    t.kind = want;
    t.initCount = 1;
    if (want == ApartmentKind::kSingleThreaded) {
      Queue& q = t.EnsureQueue();
      std::lock_guard lock(q.mu);
      q.staAlive = true;
    }
    return S_OK;
  }

  void Uninitialize() override {
    ThreadState& t = T();
    if (t.initCount == 0) return;
    if (--t.initCount > 0) return;
    if (t.kind == ApartmentKind::kSingleThreaded) EndApartment(*t.queue);
    t.kind = ApartmentKind::kNone;
  }

  ApartmentKind Current() override { return T().kind; }

  BOOL GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max) override {
    if (!msg) return -1;
    if (!FilterOk(hwnd)) return -1;
    Queue& q = T().EnsureQueue();
    std::unique_lock lock(q.mu);
    for (;;) {
      if (Take(q, msg, hwnd, min, max, true)) return msg->message == WM_QUIT ? 0 : 1;
      q.cv.wait(lock);
    }
  }

  BOOL PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) override {
    if (!msg || !FilterOk(hwnd)) return FALSE;
    Queue& q = T().EnsureQueue();
    std::lock_guard lock(q.mu);
    return Take(q, msg, hwnd, min, max, remove & PM_REMOVE) ? TRUE : FALSE;
  }

  LRESULT DispatchMessage(const MSG* msg) override { return Dispatch(msg); }

  BOOL PostMessage(HWND hwnd, UINT message, WPARAM w, LPARAM l) override {
    if (!hwnd) return Push(T().EnsureQueue(), MakeMsg(nullptr, message, w, l), false);
    std::shared_ptr<Queue> q;
    {
      std::lock_guard lock(G().mu);
      auto it = G().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
      if (it == G().windows.end()) return FALSE;
      q = it->second.queue.lock();
    }
    return q && Push(*q, MakeMsg(hwnd, message, w, l), false);
  }

  BOOL PostThreadMessage(DWORD tid, UINT message, WPARAM w, LPARAM l) override {
    auto q = QueueOf(tid);
    return q && Push(*q, MakeMsg(nullptr, message, w, l), false);
  }

  void PostQuitMessage(int code) override {
    Queue& q = T().EnsureQueue();
    {
      std::lock_guard lock(q.mu);
      q.quit = true;
      q.quitCode = code;
      q.BumpLocked();
    }
    q.Wake();
  }

  HWND CreateWindow(MessageHandler handler) override {
    ThreadState& t = T();
    t.EnsureQueue();
    std::lock_guard lock(G().mu);
    std::uintptr_t h = G().nextWindow++;
    G().windows[h] =
        Window{SelfTid(), t.queue, std::make_shared<MessageHandler>(std::move(handler))};
    return reinterpret_cast<HWND>(h);
  }

  BOOL DestroyWindow(HWND hwnd) override {
    Window gone;  // its handler ends outside the lock
    {
      std::lock_guard lock(G().mu);
      auto it = G().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
      if (it == G().windows.end() || it->second.tid != SelfTid()) return FALSE;
      gone = std::move(it->second);
      G().windows.erase(it);
    }
    Queue& q = *T().queue;
    std::lock_guard lock(q.mu);
    q.msgs.erase(
        std::remove_if(q.msgs.begin(), q.msgs.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
        q.msgs.end());
    return TRUE;
  }

  DWORD WindowThread(HWND hwnd) override {
    std::lock_guard lock(G().mu);
    auto it = G().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it == G().windows.end() ? 0 : it->second.tid;
  }

  bool WaitPumping(const std::function<bool()>& done, std::chrono::milliseconds t) override {
    std::optional<Clock::time_point> dl;
    if (t.count() >= 0) dl = Clock::now() + t;
    ThreadState& ts = T();
    // Outside an STA nothing is dispatched: the thread sleeps on its queue's
    // signal, which a post (WM_NULL) ends at once, like an STA's wait.
    const bool sta = ts.kind == ApartmentKind::kSingleThreaded;
    return PumpUntil(ts.EnsureQueue(), done, dl, std::chrono::milliseconds(5), sta);
  }

  WakeReason WaitOrReady(int fd, short events, const std::function<bool()>& done,
                         std::chrono::milliseconds t) override {
    std::optional<Clock::time_point> dl;
    if (t.count() >= 0) dl = Clock::now() + t;
    ThreadState& ts = T();
    const bool sta = ts.kind == ApartmentKind::kSingleThreaded;
    Queue& q = ts.EnsureQueue();
    {
      std::lock_guard lock(q.mu);
      if (q.wakeFd < 0) q.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (q.wakeFd < 0) return WakeReason::kFailed;  // no descriptor left (errno tells)
    }
    for (;;) {
      MSG m;
      bool got = false;
      {
        std::lock_guard lock(q.mu);
        if (sta) got = TakeServable(q, &m);
        // Counted before done() is read: whatever happens after this posts
        // to the queue and so writes the eventfd.
        if (!got) ++q.pollers;
      }
      if (got) {
        Dispatch(&m);
        continue;
      }
      const auto leave = [&q](WakeReason r) {
        std::lock_guard lock(q.mu);
        --q.pollers;
        return r;
      };
      if (done()) return leave(WakeReason::kDone);
      int ms = -1;
      if (dl) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*dl - Clock::now());
        if (left.count() <= 0) return leave(WakeReason::kTimeout);
        ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
      }
      pollfd p[2] = {{q.wakeFd, POLLIN, 0}, {fd, events, 0}};
      int n = ::poll(p, fd >= 0 ? 2 : 1, ms);
      const int pollErrno = errno;
      leave(WakeReason::kTimeout);
      if (n < 0 && pollErrno != EINTR) {
        errno = pollErrno;
        return WakeReason::kFailed;
      }
      if (n <= 0) continue;
      if (p[0].revents) {
        eventfd_t v;
        ::eventfd_read(q.wakeFd, &v);
      }
      if (fd >= 0 && p[1].revents) return done() ? WakeReason::kDone : WakeReason::kReady;
    }
  }

  int ReadyFd() override {
    Queue& q = T().EnsureQueue();
    std::lock_guard lock(q.mu);
    if (q.wakeFd < 0) q.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (q.wakeFd < 0) return -1;
    q.watched = true;
    // What is queued already must be served too.
    if (!q.msgs.empty() || q.quit) ::eventfd_write(q.wakeFd, 1);
    return q.wakeFd;
  }

  HRESULT RunIn(DWORD tid, const std::function<HRESULT()>& fn) override {
    ThreadState& t = T();
    if (tid == SelfTid() && t.kind == ApartmentKind::kSingleThreaded) return fn();
    auto q = QueueOf(tid);
    if (!q) return RPC_E_DISCONNECTED;
    return PostCallAndWait(q, fn);
  }

  HRESULT GitRegister(IUnknown* unk, REFIID riid, DWORD* cookie) override {
    if (!unk || !cookie) return E_INVALIDARG;
    *cookie = 0;
    ThreadState& t = T();
    if (t.kind == ApartmentKind::kNone) return CO_E_NOTINITIALIZED;
    auto stub = std::make_shared<Stub>();
    HRESULT hr = unk->QueryInterface(riid, stub->obj.put_void());
    if (FAILED(hr)) return hr;
    if (FAILED(unk->QueryInterface(IID_IDispatch, stub->disp.put_void()))) stub->disp.Reset();
    stub->iid = riid;
    if (t.kind == ApartmentKind::kSingleThreaded) {
      stub->ownerTid = SelfTid();
      stub->owner = t.queue;
    }
    std::lock_guard lock(G().mu);
    DWORD c = G().nextCookie++;
    if (G().nextCookie == 0) G().nextCookie = 0x100;
    G().git[c] = stub;
    if (stub->ownerTid) {
      auto range = G().stubsByOwner.equal_range(stub->ownerTid);
      for (auto it = range.first; it != range.second;)
        it = it->second.expired() ? G().stubsByOwner.erase(it) : std::next(it);
      G().stubsByOwner.emplace(stub->ownerTid, stub);
    }
    *cookie = c;
    return S_OK;
  }

  HRESULT GitRevoke(DWORD cookie) override {
    std::shared_ptr<Stub> stub;
    {
      std::lock_guard lock(G().mu);
      auto it = G().git.find(cookie);
      if (it == G().git.end()) return E_INVALIDARG;
      stub = std::move(it->second);
      G().git.erase(it);
    }
    return S_OK;  // the stub goes with its last proxy
  }

  HRESULT GitGet(DWORD cookie, REFIID riid, void** ppv) override {
    if (!ppv) return E_INVALIDARG;
    *ppv = nullptr;
    ThreadState& t = T();
    if (t.kind == ApartmentKind::kNone) return CO_E_NOTINITIALIZED;
    std::shared_ptr<Stub> stub;
    {
      std::lock_guard lock(G().mu);
      auto it = G().git.find(cookie);
      if (it == G().git.end()) return E_INVALIDARG;
      stub = it->second;
    }
    // An object of the multithreaded apartment is its own only to that
    // apartment's threads: a single-threaded one gets a proxy, as from any
    // other apartment.
    const bool direct = (stub->ownerTid == 0 && t.kind == ApartmentKind::kMultiThreaded) ||
                        (stub->ownerTid == SelfTid() && t.kind == ApartmentKind::kSingleThreaded);
    if (direct) {
      ComPtr<IUnknown> o;
      {
        std::lock_guard lock(stub->mu);
        o = stub->obj;
      }
      if (!o) return RPC_E_DISCONNECTED;
      return o->QueryInterface(riid, ppv);
    }
    {
      std::lock_guard lock(stub->mu);
      if (!stub->disp) return stub->obj ? E_NOINTERFACE : RPC_E_DISCONNECTED;
    }
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch) &&
        !IsEqualIID(riid, stub->iid))
      return E_NOINTERFACE;
    return CreateComObject<DispatchProxy>(nullptr, riid, ppv, stub);
  }

 private:
  bool FilterOk(HWND hwnd) {
    if (!hwnd || hwnd == reinterpret_cast<HWND>(-1)) return true;
    std::lock_guard lock(G().mu);
    auto it = G().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
    return it != G().windows.end() && it->second.tid == SelfTid();
  }

  // Under q.mu.
  static bool Take(Queue& q, MSG* msg, HWND hwnd, UINT min, UINT max, bool remove) {
    for (auto it = q.msgs.begin(); it != q.msgs.end(); ++it) {
      if (!Matches(*it, hwnd, min, max)) continue;
      *msg = *it;
      if (remove) q.msgs.erase(it);
      return true;
    }
    if (q.quit) {
      *msg = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
      if (remove) q.quit = false;
      return true;
    }
    return false;
  }
};

}  // namespace

Runtime& Rt() {
  static Local* local = new Local;
  return *local;
}

}  // namespace plat::com::detail
