// CPacketQueue: a first-in first-out queue of whole packets with one consumer.
//
// Each element owns a copy of one packet. Push may be called from any thread;
// Pop only from the queue's one consumer thread. Pop waits while the queue is
// empty until a Push or a Clear wakes it; after a Clear it returns nothing, so
// the consumer can look at whether its connection still runs. A Push never
// leaves a waiting consumer asleep while the queue holds an element. The lock
// is held only while the list changes.
//
// The queue belongs to one connection; the connection outlives its consumer.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vonaril {

class CPacketQueue {
 public:
  CPacketQueue() = default;
  CPacketQueue(const CPacketQueue&) = delete;
  CPacketQueue& operator=(const CPacketQueue&) = delete;

  void Push(std::string_view packet);
  // The first element; nothing when a Clear woke the wait.
  std::optional<std::string> Pop();
  // Frees every element and wakes the consumer.
  void Clear();
  // Clear, and from now on Pop returns nothing at once and Push drops its
  // packet: the connection has stopped. A stop that comes between the
  // consumer's look at the running flag and its Pop still wakes it.
  void Shut();
  std::size_t Size() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> items_;
  unsigned long clears_ = 0;
  bool shut_ = false;
};

}  // namespace vonaril
