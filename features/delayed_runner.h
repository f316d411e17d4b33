// CDelayedRunner: runs tasks on a thread of its own once their time has come,
// by the steady clock of the clock seam.
//
// The SMS chain pauses between delivery packets without holding the session's
// dispatch thread: the dispatcher hands the next packet to the runner and
// returns. Due times are read from plat::SteadyNow(), so a test that shifts
// the clock makes a pending task due at the runner's next look (it looks at
// least every kLookInterval).
//
// Ownership and threads: the runner owns its thread. Post may be called from
// any thread; tasks run one at a time on the runner's thread, in due order
// (posting order among equal times). Stop (also run by the destructor) wakes
// the thread at once, waits for a running task to return and drops every
// task not yet run; a stopped runner takes no more tasks. A task must not
// call Stop. With SessionHooks, the runner's thread enters and leaves its
// apartment through them (tasks that raise events need one) and Stop waits
// for it through hooks.join (a host thread keeps serving its queue).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/clock.h"
#include "session/session_callbacks.h"

namespace vonaril {

class CDelayedRunner {
 public:
  static constexpr std::chrono::milliseconds kLookInterval{20};

  CDelayedRunner() = default;
  explicit CDelayedRunner(SessionHooks hooks) : hooks_(std::move(hooks)) {}
  ~CDelayedRunner();
  CDelayedRunner(const CDelayedRunner&) = delete;
  CDelayedRunner& operator=(const CDelayedRunner&) = delete;

  // False (the task dropped) once the runner was stopped.
  bool Post(plat::SteadyTime due, std::function<void()> task);
  void Stop();
  // Tasks not yet run.
  std::size_t Pending() const;

 private:
  void Loop();
  void RunTasks();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<plat::SteadyTime, std::function<void()>> tasks_;
  const SessionHooks hooks_{};
  bool stopped_ = false;
  std::thread thread_;  // started by the first Post
};

}  // namespace vonaril
