/*
 * Checks the event on one thread, with zero time-outs as polls, and then between threads, with
 * short sleeps and joins.
 */
#include "platform/base/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace plat {
namespace {

using namespace std::chrono_literals;

TEST(AutoResetEvent, SetBeforeWaitIsKeptForOneWait) {
  AutoResetEvent ev;
  ev.Set();
  ev.Set();  // a second Set on a set event adds nothing
  EXPECT_TRUE(ev.Wait(0ms));
  EXPECT_FALSE(ev.Wait(0ms));

  AutoResetEvent initially(true);
  EXPECT_TRUE(initially.Wait(0ms));
  EXPECT_FALSE(initially.Wait(-5ms));

  ev.Set();
  ev.Reset();
  EXPECT_FALSE(ev.Wait(0ms));
}

TEST(AutoResetEvent, TimedWaitTimesOut) {
  AutoResetEvent ev;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ev.Wait(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(AutoResetEvent, EachSetReleasesOneOfTwoWaiters) {
  AutoResetEvent ev;
  std::atomic<int> released{0};
  auto waiter = [&] {
    ev.Wait();
    released.fetch_add(1);
  };
  std::thread a(waiter);
  std::thread b(waiter);

  // The loop below waits until this Set has been taken. Were the second Set to come earlier, the
  // two would merge into one, and a join would hang.
  ev.Set();
  while (released.load() == 0) std::this_thread::yield();
  // The other waiter stays blocked until the next Set.
  std::this_thread::sleep_for(50ms);
  // The sleep gave a wrongly released second waiter time to be counted.
  EXPECT_EQ(released.load(), 1);

  ev.Set();
  a.join();
  b.join();
  EXPECT_EQ(released.load(), 2);
  EXPECT_FALSE(ev.Wait(0ms));  // both Sets were taken
}

TEST(AutoResetEvent, EndlessTimeoutStillWakesOnSet) {
  AutoResetEvent ev;
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    ev.Set();
  });
  // milliseconds::max() takes the branch without a deadline; the result is true whether Set comes
  // before or during the wait.
  EXPECT_TRUE(ev.Wait(std::chrono::milliseconds::max()));
  setter.join();
}

}  // namespace
}  // namespace plat
