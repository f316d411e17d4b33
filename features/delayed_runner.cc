/*
 * Keeps tasks in a map sorted by due time, from which one lazily started thread takes the
 * earliest. Post and Stop wake that thread through cv_. The mutex guards the map, the stop flag
 * and the thread handle, and is released while a task runs.
 */
#include "features/delayed_runner.h"

#include <algorithm>

namespace vonaril {

CDelayedRunner::~CDelayedRunner() { Stop(); }

bool CDelayedRunner::Post(plat::SteadyTime due, std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopped_) return false;
  tasks_.emplace(due, std::move(task));
  if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
  cv_.notify_all();
  return true;
}

void CDelayedRunner::Stop() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    tasks_.clear();
    // Moved out under the lock so that a second Stop finds nothing to join; the join itself runs
    // unlocked because the loop needs mu_ to exit.
    t = std::move(thread_);
  }
  cv_.notify_all();
  if (!t.joinable()) return;
  if (hooks_.join) {
    hooks_.join(t);
  } else {
    t.join();
  }
}

std::size_t CDelayedRunner::Pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return tasks_.size();
}

void CDelayedRunner::Loop() {
  if (hooks_.threadStart) hooks_.threadStart();
  RunTasks();
  if (hooks_.threadEnd) hooks_.threadEnd();
}

void CDelayedRunner::RunTasks() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopped_) {
    if (tasks_.empty()) {
      cv_.wait(lock);
      continue;
    }
    const auto now = plat::SteadyNow();
    auto first = tasks_.begin();
    if (first->first > now) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first->first - now);
      // The cast truncates, so 0.4 ms left would wait 0 ms and spin without the added millisecond.
      cv_.wait_for(lock, std::min(left + std::chrono::milliseconds(1), kLookInterval));
      continue;
    }
    std::function<void()> task = std::move(first->second);
    tasks_.erase(first);
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace vonaril
