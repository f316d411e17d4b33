#include "platform/base/thread_reaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

namespace plat {
namespace {

TEST(ThreadReaper, AnotherThreadJoinsAtOnce) {
  std::atomic<bool> ran{false};
  std::thread t([&] { ran = true; });
  const int before = ReapedThreadCount();
  EXPECT_TRUE(JoinOrReap(t, "test"));
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(t.joinable());
  EXPECT_EQ(ReapedThreadCount(), before);

  std::thread none;
  EXPECT_TRUE(JoinOrReap(none, "test"));
}

TEST(ThreadReaper, ASelfJoinIsReportedAndTheReaperJoinsTheThread) {
  // The thread asks to be joined on itself, as a worker would that ended up
  // destroying its own owner. It must neither throw nor be detached.
  std::thread t;
  std::promise<void> started;
  std::promise<bool> result;
  std::atomic<bool> finish{false};
  const int before = ReapedThreadCount();
  testing::internal::CaptureStderr();
  t = std::thread([&] {
    started.get_future().wait();
    result.set_value(JoinOrReap(t, "self-join test"));
    while (!finish.load()) std::this_thread::yield();
  });
  started.set_value();
  EXPECT_FALSE(result.get_future().get());
  EXPECT_FALSE(t.joinable());  // the reaper owns it now
  EXPECT_EQ(ReapedThreadCount(), before + 1);
  finish = true;
  WaitReaperIdle();  // returns only once the reaper has joined it
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("self-join test: a thread was asked to wait for itself"), std::string::npos)
      << err;
}

}  // namespace
}  // namespace plat
