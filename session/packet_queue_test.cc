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

  std::thread waiter([&] { got = q.Pop(); });
  std::this_thread::sleep_for(30ms);
  q.Clear();
  waiter.join();
  EXPECT_FALSE(got);

  // After Shut, a Pop that starts later returns at once and pushes are dropped.
  q.Push("b");
  q.Shut();
  q.Push("c");
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_FALSE(q.Pop());
}

}  // namespace
}  // namespace vonaril
