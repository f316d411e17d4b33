// Socket readiness events: waiting until a descriptor can be read, or until a
// second thread tells the waiter to stop.
//
// ReadinessEvent is an eventfd (on Windows a datagram socket connected to
// itself, which WSAPoll waits on beside a stream socket). Signal() may be called from any thread,
// any number of times; it stays signalled until Clear(). It is owned by the object whose waits it
// ends, and must outlive every wait that uses it.
//
// WaitReadable polls one descriptor; the wait ends when the descriptor can be
// read (or has hung up or failed, which a read will then report), when the
// event is signalled, or when the time-out passes. A negative time-out waits
// without limit.
#pragma once

#include <chrono>

namespace plat::net {

class ReadinessEvent {
 public:
  ReadinessEvent();
  ~ReadinessEvent();
  ReadinessEvent(const ReadinessEvent&) = delete;
  ReadinessEvent& operator=(const ReadinessEvent&) = delete;

  bool ok() const { return fd_ >= 0; }
  void Signal() const;
  void Clear() const;
  bool IsSignalled() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class WaitResult {
  kReady,  // the descriptor can be read (or reports its end)
  kTimeout,
  kInterrupted,  // the event was signalled
  kError,        // poll itself failed
};

WaitResult WaitReadable(int fd, std::chrono::milliseconds timeout, const ReadinessEvent* interrupt);

}  // namespace plat::net
