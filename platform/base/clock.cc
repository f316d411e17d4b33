#include "platform/base/clock.h"

#include <atomic>
#include <cstdint>
#include <limits>

namespace plat {
namespace {

using Nanos = std::chrono::nanoseconds;

// No fixed wall time.
constexpr std::int64_t kNotFixed = std::numeric_limits<std::int64_t>::min();

// Both are plain atomics so that the clock can be read from any thread without
// a lock; a fixed time and a shift are independent of each other.
std::atomic<std::int64_t> g_fixedWallNs{kNotFixed};
std::atomic<std::int64_t> g_shiftNs{0};

Nanos Shift() { return Nanos(g_shiftNs.load(std::memory_order_relaxed)); }

}  // namespace

WallTime WallNow() {
  std::int64_t fixed = g_fixedWallNs.load(std::memory_order_relaxed);
  WallTime base = fixed == kNotFixed
                      ? std::chrono::system_clock::now()
                      : WallTime(std::chrono::duration_cast<WallTime::duration>(Nanos(fixed)));
  return base + std::chrono::duration_cast<WallTime::duration>(Shift());
}

SteadyTime SteadyNow() {
  return std::chrono::steady_clock::now() +
         std::chrono::duration_cast<SteadyTime::duration>(Shift());
}

long long UnixSeconds() {
  return std::chrono::floor<std::chrono::seconds>(WallNow().time_since_epoch()).count();
}

void FixWallTime(WallTime t) {
  g_fixedWallNs.store(std::chrono::duration_cast<Nanos>(t.time_since_epoch()).count(),
                      std::memory_order_relaxed);
}

void ShiftClock(std::chrono::milliseconds d) {
  g_shiftNs.fetch_add(std::chrono::duration_cast<Nanos>(d).count(), std::memory_order_relaxed);
}

void ResetClock() {
  g_fixedWallNs.store(kNotFixed, std::memory_order_relaxed);
  g_shiftNs.store(0, std::memory_order_relaxed);
}

}  // namespace plat
