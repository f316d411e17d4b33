/*
 * Waits on a descriptor together with an eventfd that another thread can make readable. Signal
 * adds to the eventfd's counter and Clear reads it back to zero. WaitReadable only polls it, so
 * one signal ends every later wait as well until Clear is called.
 */
#include "platform/net/readiness.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/base/fault_env.h"

namespace plat::net {

// Non-blocking, so that Clear on an event that is not signalled returns at once.
ReadinessEvent::ReadinessEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ReadinessEvent::~ReadinessEvent() {
  if (fd_ >= 0) close(fd_);
}

void ReadinessEvent::Signal() const {
  if (fd_ < 0) return;
  std::uint64_t one = 1;
  // A full counter (2^64 - 2 signals) fails with EAGAIN: it is signalled anyway.
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void ReadinessEvent::Clear() const {
  if (fd_ < 0) return;
  std::uint64_t v;
  // One read takes the whole count: after three signals it returns 3 and leaves 0.
  [[maybe_unused]] ssize_t n = read(fd_, &v, sizeof v);
}

bool ReadinessEvent::IsSignalled() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

WaitResult WaitReadable(int fd, std::chrono::milliseconds timeout,
                        const ReadinessEvent* interrupt) {
  pollfd p[2] = {{fd, POLLIN, 0}, {interrupt ? interrupt->fd() : -1, POLLIN, 0}};
  const bool limited = timeout.count() >= 0;
  // The end is fixed once, so a wait of 500 ms broken by a signal after 200 ms goes on for 300.
  const auto deadline =
      std::chrono::steady_clock::now() + (limited ? timeout : std::chrono::milliseconds(0));
  for (;;) {
    int wait = -1;
    if (limited) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      wait = left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    int n = env::Poll(p, interrupt ? 2 : 1, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WaitResult::kError;
    }
    if (n == 0) return WaitResult::kTimeout;
    // The event is looked at first, so a stop wins over data that is ready at the same time.
    if (interrupt && (p[1].revents & POLLIN)) return WaitResult::kInterrupted;
    if (p[0].revents) return WaitResult::kReady;
  }
}

}  // namespace plat::net
