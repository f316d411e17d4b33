#include "session/packet_queue.h"

namespace vonaril {

void CPacketQueue::Push(std::string_view packet) {
  std::string copy(packet);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (shut_) return;
    items_.push_back(std::move(copy));
  }
  cv_.notify_one();
}

std::optional<std::string> CPacketQueue::Pop() {
  std::unique_lock<std::mutex> lock(mu_);
  const unsigned long seen = clears_;
  cv_.wait(lock, [&] { return !items_.empty() || clears_ != seen || shut_; });
  if (items_.empty()) return std::nullopt;
  std::string first = std::move(items_.front());
  items_.pop_front();
  return first;
}

void CPacketQueue::Clear() {
  std::deque<std::string> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    gone.swap(items_);
    ++clears_;
  }
  cv_.notify_all();
}

void CPacketQueue::Shut() {
  std::deque<std::string> gone;
  {
    std::lock_guard<std::mutex> lock(mu_);
    gone.swap(items_);
    shut_ = true;
    ++clears_;
  }
  cv_.notify_all();
}

std::size_t CPacketQueue::Size() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_.size();
}

}  // namespace vonaril
