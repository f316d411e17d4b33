/*
 * Keeps one flag under a mutex; Set raises it, and a wait that succeeds lowers it before
 * unlocking, so no two waiters take the same Set.
 */
#include "platform/base/event.h"

namespace plat {

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    set_ = true;
  }
  // Notified after unlocking, so the woken thread does not run straight into a held mutex.
  cv_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  set_ = false;
}

bool AutoResetEvent::Wait(std::chrono::milliseconds timeout) {
  // A time-out beyond any real deadline (milliseconds::max() as "infinite")
  // must not overflow the clock arithmetic.
  constexpr auto kForever = std::chrono::hours(24 * 365 * 100);
  if (timeout >= kForever) {
    Wait();
    return true;
  }
  if (timeout < std::chrono::milliseconds::zero()) timeout = std::chrono::milliseconds::zero();
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate ignores spurious wake-ups and is checked once more at the time-out.
  if (!cv_.wait_for(lock, timeout, [this] { return set_; })) return false;
  set_ = false;
  return true;
}

void AutoResetEvent::Wait() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return set_; });
  set_ = false;
}

}  // namespace plat
