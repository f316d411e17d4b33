// CPacketQueue: a bounded first-in first-out queue of whole packets with one
// consumer.
//
// Each element owns a copy of one packet. Push may be called from any thread;
// Pop only from the queue's one consumer thread. Pop waits while the queue is
// empty until a Push or a Clear wakes it; after a Clear it returns nothing, so
// the consumer can look at whether its connection still runs. A Push never
// leaves a waiting consumer asleep while the queue holds an element. The lock
// is held only while the list changes (and while a Push waits for room).
//
// Capacity: the queued packets may hold at most `capacity` bytes, each packet
// counted with its length plus kPacketOverhead for its bookkeeping. A packet
// that does not fit waits for room up to the Push's `wait` (a full queue that
// stays full), and is refused (kFull) after it; into an empty queue every
// packet fits. FullSince tells since when pushes have found no room (reset by
// the next Pop or Clear).
//
// The queue belongs to one connection; the connection outlives its consumer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vonaril {

class CPacketQueue {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kPacketOverhead = 64;
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  static constexpr std::chrono::milliseconds kWaitForever{-1};

  enum class PushResult { kPushed, kFull, kShut };

  explicit CPacketQueue(std::size_t capacity = kUnbounded) : capacity_(capacity) {}
  CPacketQueue(const CPacketQueue&) = delete;
  CPacketQueue& operator=(const CPacketQueue&) = delete;

  // Appends a copy, waiting up to `wait` for room (0: not at all); kShut
  // after Shut (the packet is dropped).
  PushResult Push(std::string_view packet, std::chrono::milliseconds wait = kWaitForever);
  // The first element; nothing when a Clear woke the wait.
  std::optional<std::string> Pop();
  // Frees every element and wakes the consumer.
  void Clear();
  // Clear, and from now on Pop returns nothing at once and Push drops its
  // packet: the connection has stopped. A stop that comes between the
  // consumer's look at the running flag and its Pop still wakes it; a Push
  // that waits for room returns kShut.
  void Shut();
  // Waits up to `timeout` until the queue is empty and the consumer has come
  // back for more after the last element it took (it has done with it):
  // true then; false after the time-out or once the queue is shut.
  bool WaitDrained(std::chrono::milliseconds timeout);
  std::size_t Size() const;
  // Bytes held, as counted against the capacity.
  std::size_t Bytes() const;
  std::optional<Clock::time_point> FullSince() const;

 private:
  static std::size_t Cost(std::size_t len) { return len + kPacketOverhead; }
  bool HasRoomLocked(std::size_t cost) const {
    return items_.empty() || (bytes_ <= capacity_ && cost <= capacity_ - bytes_);
  }

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;    // the consumer's
  std::condition_variable room_;  // waiting pushers'
  std::condition_variable drained_;
  std::deque<std::string> items_;
  std::size_t bytes_ = 0;
  std::optional<Clock::time_point> fullSince_;
  unsigned long clears_ = 0;
  bool shut_ = false;
  bool consumerBusy_ = false;  // the consumer holds an element it took
};

}  // namespace vonaril
