// The arming side of the fault seam (ScopedFault and the slot each call kind
// trips on), the same on every system; the calls themselves are in
// fault_env.cc and fault_env_win.cc.
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/base/fault_env.h"

namespace plat::env {
namespace detail {

// Counts armed kinds, not ScopedFault objects: arming a kind that is already armed leaves it
// unchanged.
std::atomic<int> g_armed{0};

namespace {

struct Slot {
  bool armed = false;
  bool oneThread = false;
  std::thread::id thread;
  int nth = 0, err = 0, times = 0;
  int seen = 0, failed = 0;
};

std::mutex& Lock() {
  static std::mutex m;
  return m;
}

Slot& SlotOf(Call kind) {
  static Slot slots[static_cast<int>(Call::kCount_)];
  return slots[static_cast<int>(kind)];
}

}  // namespace

// Decides whether this call fails, and sets errno when it does. With nth 2 and times 3, calls 2, 3
// and 4 fail and call 5 passes (5 >= 2 + 3); a negative times fails each call from the nth on.
bool Trip(Call kind) {
  std::lock_guard<std::mutex> lock(Lock());
  Slot& s = SlotOf(kind);
  // With oneThread set, calls from other threads leave here uncounted, so they cannot use up nth.
  if (!s.armed || (s.oneThread && s.thread != std::this_thread::get_id())) return false;
  ++s.seen;
  if (s.seen < s.nth) return false;
  if (s.times >= 0 && s.seen >= s.nth + s.times) return false;
  ++s.failed;
  errno = s.err;
  return true;
}

}  // namespace detail

ScopedFault::ScopedFault(Call kind, int nth, int err, int times) : kind_(kind) {
  std::lock_guard<std::mutex> lock(detail::Lock());
  detail::Slot& s = detail::SlotOf(kind);
  const bool wasArmed = s.armed;
  // Starts the counts and the thread limit afresh, so nothing of an earlier fault of this kind
  // carries over.
  s = detail::Slot{};
  s.armed = true;
  s.nth = nth < 1 ? 1 : nth;
  s.err = err;
  s.times = times;
  if (!wasArmed) detail::g_armed.fetch_add(1);
}

ScopedFault::~ScopedFault() {
  std::lock_guard<std::mutex> lock(detail::Lock());
  detail::Slot& s = detail::SlotOf(kind_);
  // Tested because another ScopedFault of the same kind may have cleared the slot already;
  // subtracting twice would unbalance g_armed.
  if (s.armed) detail::g_armed.fetch_sub(1);
  s = detail::Slot{};
}

void ScopedFault::OnlyThisThread() {
  std::lock_guard<std::mutex> lock(detail::Lock());
  detail::Slot& s = detail::SlotOf(kind_);
  s.oneThread = true;
  s.thread = std::this_thread::get_id();
}

int ScopedFault::seen() const {
  std::lock_guard<std::mutex> lock(detail::Lock());
  return detail::SlotOf(kind_).seen;
}

int ScopedFault::failed() const {
  std::lock_guard<std::mutex> lock(detail::Lock());
  return detail::SlotOf(kind_).failed;
}

}  // namespace plat::env
