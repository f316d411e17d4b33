#include "features/delayed_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vonaril {
namespace {

using namespace std::chrono_literals;

class DelayedRunnerTest : public ::testing::Test {
 protected:
  void TearDown() override { plat::ResetClock(); }

  // Tasks append their name; Wait blocks until n names are there.
  void Record(const std::string& name) {
    std::lock_guard<std::mutex> lock(mu_);
    ran_.push_back(name);
    cv_.notify_all();
  }
  std::vector<std::string> Wait(std::size_t n) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait_for(lock, 10s, [&] { return ran_.size() >= n; });
    return ran_;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> ran_;
};

TEST_F(DelayedRunnerTest, RunsInDueOrderAndFollowsAShiftedClock) {
  CDelayedRunner r;
  const auto now = plat::SteadyNow();
  ASSERT_TRUE(r.Post(now + 1h, [&] { Record("late"); }));
  ASSERT_TRUE(r.Post(now, [&] { Record("now"); }));
  ASSERT_TRUE(r.Post(now + 30min, [&] { Record("sooner"); }));
  EXPECT_EQ((std::vector<std::string>{"now"}), Wait(1));
  // Nothing else is due in real time; shifting the seam's clock makes both due.
  plat::ShiftClock(2h);
  EXPECT_EQ((std::vector<std::string>{"now", "sooner", "late"}), Wait(3));
  EXPECT_EQ(0u, r.Pending());
}

TEST_F(DelayedRunnerTest, StopCutsAPendingWaitShortAndDropsTheTask) {
  std::atomic<bool> ran{false};
  {
    CDelayedRunner r;
    ASSERT_TRUE(r.Post(plat::SteadyNow() + 1h, [&] { ran = true; }));
    EXPECT_EQ(1u, r.Pending());
    r.Stop();  // returns at once, not after the hour
    EXPECT_EQ(0u, r.Pending());
    EXPECT_FALSE(r.Post(plat::SteadyNow(), [&] { ran = true; }));
  }
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vonaril
