#include "automation/object_reaper.h"

#include <exception>

#include "platform/base/abi_barrier.h"

namespace vonaril {

CObjectReaper::~CObjectReaper() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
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
        queue_.pop_back();
        throw;
      }
    }
  } catch (...) {
    return false;
  }
  cv_.notify_one();
  return true;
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
