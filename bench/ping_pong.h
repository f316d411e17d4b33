// The baseline of the cross-thread benchmarks: a bare two-thread ping-pong
// over one mutex and one condition variable, the least a synchronous hand-over
// from one thread to another and back can cost.
//
// PingPongSeconds runs `rounds` round trips with a partner thread it starts
// and joins itself, and returns the seconds they took. PingPongBaseline is the
// body of a benchmark (registered with UseManualTime) that measures it and
// leaves the cost of one round trip in *nsPerRound for the benchmarks after it.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zavbench {

inline double PingPongSeconds(std::int64_t rounds) {
  std::mutex mu;
  std::condition_variable cv;
  std::int64_t turn = 0;  // odd: the partner's move
  bool stop = false;
  std::thread partner([&] {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return stop || turn % 2 == 1; });
      if (stop) return;
      ++turn;
      cv.notify_all();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  {
    std::unique_lock lock(mu);
    for (std::int64_t i = 0; i < rounds; ++i) {
      ++turn;
      cv.notify_all();
      cv.wait(lock, [&] { return turn % 2 == 0; });
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  {
    std::lock_guard lock(mu);
    stop = true;
  }
  cv.notify_all();
  partner.join();
  return seconds;
}

inline void PingPongBaseline(benchmark::State& state, double* nsPerRound) {
  constexpr std::int64_t kRounds = 20000;
  for (auto _ : state) {
    const double seconds = PingPongSeconds(kRounds);
    state.SetIterationTime(seconds);
    *nsPerRound = seconds * 1e9 / static_cast<double>(kRounds);
  }
  state.counters["ns_per_round"] = *nsPerRound;
}

}  // namespace zavbench
