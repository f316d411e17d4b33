#include "automation/object_reaper.h"

#include <exception>

#include "platform/base/abi_barrier.h"

namespace vonaril {

CObjectReaper::~CObjectReaper() {
  std::unique_lock lock(mu_);
  ending_ = true;
  const auto until = std::chrono::steady_clock::now() + kEndWait;
  for (;;) {
    // Without a thread of its own (none could be had) the teardowns run here:
    // this thread is no worker of theirs.
    while (!thread_.joinable() && !queue_.empty()) {
      std::function<void()> next = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      plat::AbiBarrierVoid("object teardown", next);
      lock.lock();
    }
    if (live_ <= 0) break;
    if (cv_.wait_until(lock, until) == std::cv_status::timeout) break;
  }
  stopping_ = true;
  lock.unlock();
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool CObjectReaper::Take(std::function<void()> teardown) noexcept {
  try {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(teardown));
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (...) {
        // While the reaper ends, its destructor runs the teardown itself.
        if (!ending_) {
          queue_.pop_back();
          throw;
        }
      }
    }
    // Under the lock: once it is let go, the ending reaper may be gone.
    cv_.notify_all();
  } catch (...) {
    return false;
  }
  return true;
}

void CObjectReaper::Born() noexcept {
  std::lock_guard lock(mu_);
  ++live_;
}

bool CObjectReaper::ending() noexcept {
  std::lock_guard lock(mu_);
  return ending_;
}

void CObjectReaper::Gone() noexcept {
  std::lock_guard lock(mu_);
  --live_;
  cv_.notify_all();  // under the lock, as in Take
}

void CObjectReaper::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    std::function<void()> next = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    plat::AbiBarrierVoid("object teardown", next);
    lock.lock();
  }
}

CObjectReaper& ModuleReaper() {
  static CObjectReaper reaper;
  return reaper;
}

}  // namespace vonaril
