// The benchmark harness: every measure is a ratio of our work against a
// baseline doing the same work in the same pieces, both run in the same
// process and interleaved round by round (baseline, work, work, baseline, ...),
// so that a machine that slows down or speeds up in the middle of a run moves
// both sides alike. Each side of a round is one timed call; the ratio of the
// round is work / baseline, and the measure prints the median, the least and
// the greatest of the rounds' ratios on one line:
//
//   <name> <median> min <min> max <max> target <target>
//
// Figures that are not ratios (growth: times, memory per session) print as
//
//   <name> <value> <unit>
//
// Every side checks that its work happened (counts, results) with Check; a
// failed check ends the program with status 1 and a message on stderr, so
// that a benchmark that measures nothing cannot pass for a fast one. The
// number of rounds is ZAV_BENCH_ROUNDS (at least 5, default 7).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zavbench {

using Clock = std::chrono::steady_clock;

[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "benchmark check failed: %s\n", what.c_str());
  std::fflush(stdout);
  std::exit(1);
}

inline void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

// Keeps the compiler from dropping a computation whose result is unused.
template <class T>
inline void Keep(T const& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}
inline void KeepMemory() { asm volatile("" : : : "memory"); }

inline int Rounds() {
  const char* s = std::getenv("ZAV_BENCH_ROUNDS");
  const int n = s ? std::atoi(s) : 7;
  return std::max(n, 5);
}

template <class F>
double SecondsOf(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Spread {
  double median = 0, min = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

inline void PrintRatio(std::string_view name, const Spread& s, std::string_view target) {
  std::printf("%.*s %.3f min %.3f max %.3f target %.*s\n", static_cast<int>(name.size()),
              name.data(), s.median, s.min, s.max, static_cast<int>(target.size()), target.data());
  std::fflush(stdout);
}

inline void PrintFigure(std::string_view name, double value, std::string_view unit) {
  std::printf("%.*s %.3f %.*s\n", static_cast<int>(name.size()), name.data(), value,
              static_cast<int>(unit.size()), unit.data());
  std::fflush(stdout);
}

// Runs one warm-up call of each side, then Rounds() interleaved rounds, and
// prints the measure. baseline and work each do one round's worth of work
// (and check it) and return the seconds that count: sides that must prepare
// something outside the clock (a cold cache, a fresh folder) time themselves.
inline Spread CompareSeconds(std::string_view name, std::string_view target,
                             const std::function<double()>& baseline,
                             const std::function<double()>& work) {
  baseline();
  work();
  std::vector<double> ratios, bs, ws;
  const int rounds = Rounds();
  for (int r = 0; r < rounds; ++r) {
    double b = 0, w = 0;
    if (r % 2 == 0) {
      b = baseline();
      w = work();
    } else {
      w = work();
      b = baseline();
    }
    Check(b > 0, std::string(name) + ": baseline took no time");
    ratios.push_back(w / b);
    bs.push_back(b);
    ws.push_back(w);
  }
  const Spread s = SpreadOf(ratios);
  // ZAV_BENCH_TIMES=1: the median seconds of each side as well, on stderr.
  if (const char* t = std::getenv("ZAV_BENCH_TIMES"); t && *t == '1')
    std::fprintf(stderr, "%.*s baseline %.6f s work %.6f s (medians a round)\n",
                 static_cast<int>(name.size()), name.data(), SpreadOf(bs).median,
                 SpreadOf(ws).median);
  PrintRatio(name, s, target);
  return s;
}

// The same for sides timed as a whole.
inline Spread Compare(std::string_view name, std::string_view target,
                      const std::function<void()>& baseline, const std::function<void()>& work) {
  return CompareSeconds(
      name, target, [&] { return SecondsOf(baseline); }, [&] { return SecondsOf(work); });
}

}  // namespace zavbench
