/*
 * Joins threads for their owners, directly where possible and otherwise through one background
 * thread. JoinOrReap joins at once unless the caller is that very thread or the join throws; then
 * Take moves the thread into a queue, starting the worker if none runs yet. The worker joins
 * queued threads in order. One mutex guards the queue, flags and count, and one condition variable
 * wakes both the worker and WaitIdle.
 */
#include "platform/base/thread_reaper.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <set>
#include <string>

namespace plat {

namespace {

class Reaper {
 public:
  // The worker empties the queue before it heeds stopping_, so this waits for every thread handed
  // over.
  ~Reaper() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  bool Take(std::thread& t) noexcept {
    try {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(t));
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { Run(); });
        } catch (...) {
          // With no worker to join it, the thread goes back to t for the caller to deal with.
          t = std::move(queue_.back());
          queue_.pop_back();
          return false;
        }
      }
      ++taken_;
    } catch (...) {
      return false;
    }
    cv_.notify_all();
    return true;
  }

  int Taken() {
    std::lock_guard lock(mu_);
    return taken_;
  }

  void WaitIdle() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, nothing left
      std::thread next = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      // Joining under the lock would block Take for as long as the thread runs. busy_ tells
      // WaitIdle that a thread already off the queue is still being joined.
      lock.unlock();
      next.join();
      lock.lock();
      busy_ = false;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::thread> queue_;
  bool stopping_ = false;
  bool busy_ = false;
  int taken_ = 0;
  std::thread thread_;
};

Reaper& TheReaper() {
  static Reaper reaper;
  return reaper;
}

void ReportSelfJoin(const char* owner) noexcept {
  const char* name = owner ? owner : "?";
  try {
    static std::mutex mu;
    // Never freed, so it can still be used while other statics are being destroyed.
    static std::set<std::string>* reported = new std::set<std::string>;  // lives to the end
    std::lock_guard lock(mu);
    if (!reported->insert(name).second) return;
  } catch (...) {
    // Nothing to remember it in: report it anyway.
  }
  std::fprintf(stderr, "%s: a thread was asked to wait for itself; the reaper joins it\n", name);
}

}  // namespace

bool JoinOrReap(std::thread& t, const char* owner) noexcept {
  if (!t.joinable()) return true;
  if (t.get_id() != std::this_thread::get_id()) {
    try {
      t.join();
      return true;
    } catch (...) {
      // join failed for another reason: the reaper tries again.
    }
  }
  ReportSelfJoin(owner);
  if (TheReaper().Take(t)) return false;
  // Neither a queue entry nor the reaper's thread could be had: the only
  // choice left that does not end the process.
  std::fprintf(stderr, "%s: no reaper; the thread is left to end on its own\n",
               owner ? owner : "?");
  // A std::thread destroyed while still joinable calls std::terminate.
  t.detach();
  return false;
}

int ReapedThreadCount() { return TheReaper().Taken(); }

void WaitReaperIdle() { TheReaper().WaitIdle(); }

}  // namespace plat
