// CObjectReaper: the module's one thread for destroying objects whose last
// reference went on a thread that must not destroy them: a worker of the
// object's own engine, which would have to wait for itself. Destroying an
// object waits for its engine's threads, so it runs here, one object after
// the other, without pumping (no event is meant for this thread).
//
// Owned by the module (ModuleReaper() is a function-local static, made with
// the first object): its thread starts at the first teardown handed over and
// is joined when the module is unloaded or the process ends. A host that
// releases its object and ends the process at once can leave the last
// reference with a worker that is still returning from an event: the
// reaper's end therefore waits (up to kEndWait) for the objects still alive,
// running their teardowns itself where its thread cannot be had, so that the
// workers end before the process does. Thread-safe.
#pragma once

#include <chrono>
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
  // Waits for the live objects (at most kEndWait), runs what is queued,
  // then joins the thread.
  ~CObjectReaper();

  static constexpr std::chrono::milliseconds kEndWait{2000};

  // Queues a teardown; false (nothing queued) when neither the queue entry
  // nor the thread could be had.
  bool Take(std::function<void()> teardown) noexcept;

  // Each object counts itself in from its constructor and out from its
  // destructor.
  void Born() noexcept;
  void Gone() noexcept;

  // True once the destructor waits for the live objects.
  bool ending() noexcept;

 private:
  void Run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  int live_ = 0;
  bool ending_ = false;    // the destructor waits for the live objects
  bool stopping_ = false;  // nothing more is taken
  std::thread thread_;
};

CObjectReaper& ModuleReaper();

}  // namespace vonaril
