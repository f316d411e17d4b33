// CObjectReaper: the module's one thread for destroying objects whose last
// reference went on a thread that must not destroy them: a worker of the
// object's own engine, which would have to wait for itself. Destroying an
// object waits for its engine's threads, so it runs here, one object after
// the other, without pumping (no event is meant for this thread).
//
// Owned by the module (ModuleReaper() is a function-local static): started at
// the first teardown handed over and joined when the module is unloaded or
// the process ends, after every teardown handed over has run. Thread-safe.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vonaril {

class CObjectReaper {
 public:
  CObjectReaper() = default;
  CObjectReaper(const CObjectReaper&) = delete;
  CObjectReaper& operator=(const CObjectReaper&) = delete;
  ~CObjectReaper();  // runs what is queued, then joins the thread

  // Queues a teardown; false (nothing queued) when neither the queue entry
  // nor the thread could be had.
  bool Take(std::function<void()> teardown) noexcept;

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

CObjectReaper& ModuleReaper();

}  // namespace vonaril
