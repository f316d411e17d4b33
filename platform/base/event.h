// An auto-reset event: Set releases exactly one waiter (or the next Wait if
// none is waiting), and the event resets itself when a wait takes it.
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
