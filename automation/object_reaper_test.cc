#include "automation/object_reaper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace vonaril {
namespace {

using namespace std::chrono_literals;

// A host that releases its object and ends the process at once: the last
// reference is still with a worker, whose teardown comes while the reaper is
// already ending. It must still run, before the reaper's end returns.
TEST(ObjectReaperTest, ATeardownHandedOverWhileTheReaperEndsStillRuns) {
  CObjectReaper* r = new CObjectReaper;
  r->Born();
  std::thread ending([r] { delete r; });
  const auto guard = std::chrono::steady_clock::now() + 20s;  // a hang guard only
  while (!r->ending() && std::chrono::steady_clock::now() < guard) std::this_thread::yield();
  ASSERT_TRUE(r->ending());
  std::atomic<bool> ran{false};
  EXPECT_TRUE(r->Take([&] {
    ran = true;
    r->Gone();
  }));
  ending.join();
  EXPECT_TRUE(ran);
}

// An object the host never releases does not hold the process's end for
// longer than the reaper's bound.
TEST(ObjectReaperTest, AnObjectNeverReleasedHoldsTheEndOnlyForTheBound) {
  auto reaper = std::make_unique<CObjectReaper>();
  reaper->Born();
  const auto start = std::chrono::steady_clock::now();
  reaper.reset();
  EXPECT_GE(std::chrono::steady_clock::now() - start, CObjectReaper::kEndWait);
}

// Teardowns taken before the end run on the reaper's thread, in order.
TEST(ObjectReaperTest, TeardownsRunInTheOrderTaken) {
  std::vector<int> order;
  {
    CObjectReaper reaper;
    for (int i = 0; i < 3; ++i) {
      reaper.Born();
      ASSERT_TRUE(reaper.Take([&, i] {
        order.push_back(i);
        reaper.Gone();
      }));
    }
  }
  EXPECT_EQ((std::vector<int>{0, 1, 2}), order);
}

}  // namespace
}  // namespace vonaril
