// An auto-reset event: Set releases exactly one waiter (or the next Wait if
// none is waiting), and the event resets itself when a wait takes it. Setting
// an event that is already set changes nothing.
// Any thread may Set, Reset and Wait. Timed waits run on the real steady clock
// (not the shifted clock of clock.h); a time-out of 100 years or more waits
// without limit, a negative one is a poll. The owner must not destroy the
// event while a thread still waits on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace plat {

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // True when the event was taken, false on time-out.
  bool Wait(std::chrono::milliseconds timeout);
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_;
};

}  // namespace plat
