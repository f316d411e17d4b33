// The baseline of the cross-thread benchmarks: a bare two-thread ping-pong
// over one mutex and one condition variable, the least a synchronous hand-over
// from one thread to another and back can cost.
//
// PingPong runs `rounds` round trips with a partner thread it starts and
// joins itself, and checks that every trip happened.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "bench/harness.h"

namespace zavbench {

inline void PingPong(std::int64_t rounds) {
  std::mutex mu;
  std::condition_variable cv;
  std::int64_t turn = 0;  // odd: the partner's move
  bool stop = false;
  // Each move changes the turn under the lock and notifies once the lock is
  // let go, so that the woken side never wakes into a held lock.
  std::thread partner([&] {
    for (;;) {
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return stop || turn % 2 == 1; });
        if (stop) return;
        ++turn;
      }
      cv.notify_all();
    }
  });
  for (std::int64_t i = 0; i < rounds; ++i) {
    {
      std::lock_guard lock(mu);
      ++turn;
    }
    cv.notify_all();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return turn % 2 == 0; });
  }
  {
    std::lock_guard lock(mu);
    stop = true;
  }
  cv.notify_all();
  partner.join();
  Check(turn == 2 * rounds, "ping-pong lost a round");
}

}  // namespace zavbench
