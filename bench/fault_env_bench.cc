// What the fault seam costs while no fault is armed: writes of one byte to
// /dev/null through plat::env::Write against the bare write(2), in blocks of
// the same size alternated within one run ("ratio_to_bare": seam time / bare
// time; 1.0 is free).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "platform/base/fault_env.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBlock = 4096;  // calls per block

void BM_WriteThroughTheSeam(benchmark::State& state) {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  double seam = 0, bare = 0;
  long written = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBlock; ++i) written += plat::env::Write(fd, "x", 1);
    auto t1 = Clock::now();
    for (int i = 0; i < kBlock; ++i) written += ::write(fd, "x", 1);
    auto t2 = Clock::now();
    seam += std::chrono::duration<double>(t1 - t0).count();
    bare += std::chrono::duration<double>(t2 - t1).count();
  }
  ::close(fd);
  if (written != 2L * kBlock * state.iterations()) state.SkipWithError("a write failed");
  state.counters["ratio_to_bare"] = bare > 0 ? seam / bare : 0;
  state.counters["ns_per_call"] = seam * 1e9 / (static_cast<double>(kBlock) * state.iterations());
}
BENCHMARK(BM_WriteThroughTheSeam)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
