/*
 * Keeps the packets and their byte count in step under one mutex, with separate condition
 * variables for the consumer, for pushers waiting for room and for callers waiting for a drain.
 * Push adds a packet's cost and Pop takes the same cost off. Clear and Shut swap the list out
 * under the lock, so its strings are freed after the lock is released.
 */
#include "session/packet_queue.h"

namespace vonaril {

CPacketQueue::PushResult CPacketQueue::Push(std::string_view packet,
                                            std::chrono::milliseconds wait) {
  const std::size_t cost = Cost(packet.size());
  std::string copy(packet);
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (shut_) return PushResult::kShut;
    if (!HasRoomLocked(cost)) {
      // Only the first push without room sets the time, so later ones do not restart the period.
      if (!fullSince_) fullSince_ = Clock::now();
      auto ready = [&] { return shut_ || HasRoomLocked(cost); };
      if (wait.count() < 0) {
        room_.wait(lock, ready);
      } else if (!room_.wait_for(lock, wait, ready)) {
        return PushResult::kFull;
      }
      if (shut_) return PushResult::kShut;
    }
    items_.push_back(std::move(copy));
    bytes_ += cost;
  }
  cv_.notify_one();
  return PushResult::kPushed;
}

std::optional<std::string> CPacketQueue::Pop() {
  std::unique_lock<std::mutex> lock(mu_);
  if (consumerBusy_) {
    consumerBusy_ = false;
    if (items_.empty()) drained_.notify_all();
  }
  // Clears made before this point do not end the wait; only a later one changes the count.
  const unsigned long seen = clears_;
  cv_.wait(lock, [&] { return !items_.empty() || clears_ != seen || shut_; });
  if (items_.empty()) return std::nullopt;
  std::string first = std::move(items_.front());
  items_.pop_front();
  // Read from the moved-to string: the moved-from element no longer has a dependable size.
  bytes_ -= Cost(first.size());
  fullSince_.reset();
  consumerBusy_ = true;
  lock.unlock();
  room_.notify_all();
  return first;
}

void CPacketQueue::Clear() {
  std::deque<std::string> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    gone.swap(items_);
    bytes_ = 0;
    fullSince_.reset();
    ++clears_;
  }
  cv_.notify_all();
  room_.notify_all();
}

void CPacketQueue::Shut() {
  std::deque<std::string> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    gone.swap(items_);
    bytes_ = 0;
    fullSince_.reset();
    shut_ = true;
    ++clears_;
  }
  cv_.notify_all();
  room_.notify_all();
  drained_.notify_all();
}

bool CPacketQueue::WaitDrained(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  auto drained = [&] { return items_.empty() && !consumerBusy_; };
  // Shut ends the wait early, but the result is then false even with an empty list.
  drained_.wait_for(lock, timeout, [&] { return shut_ || drained(); });
  return !shut_ && drained();
}

std::size_t CPacketQueue::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_.size();
}

std::size_t CPacketQueue::Bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return bytes_;
}

std::optional<CPacketQueue::Clock::time_point> CPacketQueue::FullSince() const {
  std::lock_guard<std::mutex> lock(mu_);
  return fullSince_;
}

}  // namespace vonaril
