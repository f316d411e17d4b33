// Apartments: per-thread COM initialisation and waits that keep a
// single-threaded apartment (STA) serving its queue.
//
// CoInitializeEx is counted per thread: the first call sets the model (S_OK),
// later calls with the same model give S_FALSE, with the other model
// RPC_E_CHANGED_MODE (not counted). Each successful call is balanced by one
// CoUninitialize; on an STA thread the last one ends the apartment: the
// global-interface-table entries registered from it are revoked (their
// objects released on this thread) and every call still waiting for it, or
// made to it later, fails with RPC_E_DISCONNECTED; a thread that ends without
// it ends its apartment the same way. All MTA threads share one
// multithreaded apartment, whose table entries stay until revoked.
//
// An STA owns the thread's message queue (message.h). A thread of an STA
// that waits (for a call it made into another apartment, for a thread to end)
// keeps dispatching its own queue meanwhile: incoming calls and window
// messages are served, thread messages and WM_QUIT stay queued for the
// thread's own loop. Outside an STA the same helpers simply wait.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/com/hresult.h"

#ifndef _WIN32
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

HRESULT CoInitializeEx(void* reserved, DWORD coInit);
HRESULT CoInitialize(void* reserved);  // COINIT_APARTMENTTHREADED
void CoUninitialize();
#endif  // !_WIN32

namespace plat::com {

enum class ApartmentKind { kNone, kSingleThreaded, kMultiThreaded };

ApartmentKind CurrentApartment();

inline constexpr std::chrono::milliseconds kInfinite{-1};

// Waits until done() is true or the timeout passes (kInfinite: no limit),
// dispatching the STA's queue meanwhile. done() is called on this thread,
// after each dispatched message and at least every few milliseconds; a
// thread that makes it true may post WM_NULL to this thread
// (PostThreadMessageA) to have it seen at once. Returns done().
bool WaitPumping(const std::function<bool()>& done, std::chrono::milliseconds timeout = kInfinite);

// The shape of MsgWaitForMultipleObjects: waits like WaitPumping, but without
// polling, and also for a file descriptor. The thread sleeps in one readiness
// wait on its queue and on fd (when fd >= 0, for the poll(2) `events`);
// done() is read at the start, after each dispatched message and whenever
// anything is posted to the thread's queue, so a thread that makes it true
// from elsewhere must post to this thread (WM_NULL does). Outside an STA
// nothing is dispatched; a post only has done() read again. kDone when done()
// holds, kReady when fd is ready (or has an error or hang-up), kTimeout when
// the time passed, kFailed when the wait itself could not be made (no eventfd
// to be had, poll(2) failed; errno tells why).
#ifndef _WIN32
enum class WakeReason { kDone, kReady, kTimeout, kFailed };
WakeReason WaitPumpingOrReady(int fd, short events, const std::function<bool()>& done,
                              std::chrono::milliseconds timeout = kInfinite);

// For a host whose own event loop serves the apartment (asyncio, a GUI
// toolkit), so that nothing polls: a descriptor of the calling thread's queue
// that becomes readable whenever something is posted to the queue (and at
// once when something is queued already). The loop watches it; when it is
// readable, the loop reads its 8-byte counter (the descriptor is
// non-blocking; a wait of this thread may have read it first) and then
// serves the queue, e.g. WaitPumping with a zero timeout, which dispatches
// everything queued. Owned by the queue: the host never closes it; valid
// while the thread lives. -1 when no descriptor can be made.
int QueueReadyFd();
#endif  // !_WIN32

// Runs fn on the thread of the STA `threadId` and waits for it (pumping, as
// WaitPumping). From that thread itself fn runs directly. RPC_E_DISCONNECTED
// when that thread has no live STA, or it ends before fn ran.
HRESULT RunInApartment(DWORD threadId, const std::function<HRESULT()>& fn);

// Keeps the calling thread's STA reachable by RunInApartment while it lives;
// made on that thread, ended on any. Every STA of this runtime is reachable
// through its queue anyway, so here it holds nothing. On Windows a thread's
// apartment takes calls only through the system's marshalling: the first
// target of a thread registers a small call object of that apartment in the
// global interface table, and RunInApartment calls it through a proxy (the
// last target revokes it).
class ApartmentCallTarget {
 public:
  ApartmentCallTarget();
  ApartmentCallTarget(const ApartmentCallTarget&) = delete;
  ApartmentCallTarget& operator=(const ApartmentCallTarget&) = delete;
  ~ApartmentCallTarget();

 private:
  [[maybe_unused]] DWORD thread_ = 0;
};

// A thread whose end its owner can wait for while pumping. The owner starts
// it, and must Join before the object goes (the destructor joins too).
class JoinableThread {
 public:
  JoinableThread() = default;
  explicit JoinableThread(std::function<void()> body);
  JoinableThread(JoinableThread&&) noexcept;
  JoinableThread& operator=(JoinableThread&&) noexcept;
  ~JoinableThread();

  bool joinable() const { return thread_.joinable(); }
  bool Finished() const;
  // Waits for the body to return, pumping when the caller is an STA thread.
  void Join();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace plat::com
