// JoinableThread: the same on every platform, on top of the apartment's wait.
#include <mutex>

#include "platform/com/apartment.h"
#include "platform/com/message.h"

namespace plat::com {

// Runs a body on its own thread and lets a single-threaded apartment serve its queue while
// joining. Thread and owner share State through a shared_ptr, so the JoinableThread can be moved
// while the body runs.
struct JoinableThread::State {
  std::mutex mu;
  bool finished = false;
  DWORD waiter = 0;
};

JoinableThread::JoinableThread(std::function<void()> body) : state_(std::make_shared<State>()) {
  thread_ = std::thread([state = state_, body = std::move(body)] {
    body();
    DWORD waiter;
    {
      std::lock_guard lock(state->mu);
      state->finished = true;
      waiter = state->waiter;
    }
    if (waiter) PostThreadMessageA(waiter, WM_NULL, 0, 0);
  });
}

JoinableThread::JoinableThread(JoinableThread&& o) noexcept = default;

JoinableThread& JoinableThread::operator=(JoinableThread&& o) noexcept {
  if (this != &o) {
    // Assigning over a std::thread that is still joinable calls std::terminate.
    Join();
    state_ = std::move(o.state_);
    thread_ = std::move(o.thread_);
  }
  return *this;
}

JoinableThread::~JoinableThread() { Join(); }

bool JoinableThread::Finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mu);
  return state_->finished;
}

void JoinableThread::Join() {
  if (!thread_.joinable()) return;
  // A plain join would deadlock if the body calls into this apartment.
  if (CurrentApartment() == ApartmentKind::kSingleThreaded) {
    {
      std::lock_guard lock(state_->mu);
      // Shares the lock with finished: either the thread sees this id and posts, or Finished() is
      // already true.
      state_->waiter = GetCurrentThreadId();
    }
    WaitPumping([this] { return Finished(); });
  }
  thread_.join();
}

}  // namespace plat::com
