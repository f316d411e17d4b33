#include "session/packet_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace vonaril {
namespace {

using namespace std::chrono_literals;

TEST(PacketQueue, KeepsOrderAndOwnsCopies) {
  CPacketQueue q;
  std::string a = "0030000000";
  q.Push(a);
  a[0] = 'X';  // the queue holds its own copy
  q.Push("0010010003abc");
  EXPECT_EQ(q.Pop().value(), "0030000000");
  EXPECT_EQ(q.Pop().value(), "0010010003abc");
  EXPECT_EQ(q.Size(), 0u);
}

TEST(PacketQueue, PushWakesAWaitingConsumer) {
  CPacketQueue q;
  std::optional<std::string> got;
  std::thread consumer([&] { got = q.Pop(); });
  std::this_thread::sleep_for(30ms);
  q.Push("0030000000");
  consumer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "0030000000");
}

TEST(PacketQueue, ClearWakesTheConsumerWithNothingAndShutStaysShut) {
  CPacketQueue q;
  std::atomic<int> woke{0};
  std::optional<std::string> got = std::string("x");
  std::thread consumer([&] {
    got = q.Pop();
    woke = 1;
  });
  std::this_thread::sleep_for(30ms);
  q.Push("a");  // may be taken before the clear; then the next Pop waits
  consumer.join();
  EXPECT_EQ(got.value(), "a");

  // A Clear wakes only a consumer already waiting: clear until it has woken.
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    got = q.Pop();
    returned = true;
  });
  while (!returned) {
    q.Clear();
    std::this_thread::sleep_for(1ms);
  }
  waiter.join();
  EXPECT_FALSE(got);

  // After Shut, a Pop that starts later returns at once and pushes are dropped.
  q.Push("b");
  q.Shut();
  q.Push("c");
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_FALSE(q.Pop());
}

TEST(PacketQueue, CapacityMakesPushesWaitThenRefuses) {
  // Room for two heartbeats: each costs its 10 bytes and the overhead.
  constexpr std::size_t kCost = 10 + CPacketQueue::kPacketOverhead;
  CPacketQueue q(2 * kCost);
  using R = CPacketQueue::PushResult;
  EXPECT_EQ(q.Push("0030000000", 0ms), R::kPushed);
  EXPECT_EQ(q.Push("0030000000", 0ms), R::kPushed);
  EXPECT_FALSE(q.FullSince());
  EXPECT_EQ(q.Push("0030000000", 0ms), R::kFull);
  EXPECT_EQ(q.Push("0030000000", 20ms), R::kFull);
  EXPECT_TRUE(q.FullSince());
  EXPECT_EQ(q.Bytes(), 2 * kCost);

  // A waiting push goes in once the consumer takes one.
  R late = R::kFull;
  std::thread pusher([&] { late = q.Push("0030000007"); });
  EXPECT_TRUE(q.Pop());
  pusher.join();
  EXPECT_EQ(late, R::kPushed);
  EXPECT_FALSE(q.FullSince());
  EXPECT_EQ(q.Size(), 2u);

  // Shut wakes a push that waits for room.
  std::thread blocked([&] { late = q.Push("0030000000"); });
  while (!q.FullSince()) std::this_thread::yield();
  q.Shut();
  blocked.join();
  EXPECT_EQ(late, R::kShut);

  // Into an empty queue any packet fits, even one over the capacity.
  CPacketQueue small(1);
  EXPECT_EQ(small.Push(std::string(9000, 'x'), 0ms), R::kPushed);
  EXPECT_EQ(small.Push("0030000000", 0ms), R::kFull);
}

}  // namespace
}  // namespace vonaril
