#include "capclient/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace drovel {
namespace {

// Records the commands its handler sees until the stop command; with `stuck`
// it ignores stop until released. A closed gate holds the handler after the
// start command, so that what the test posts meanwhile stays queued.
class Recorder : public CThread {
 public:
  explicit Recorder(bool stuck = false) : CThread("Recorder", true, true), stuck_(stuck) {}
  ~Recorder() override {
    Release();
    OpenGate();
    PostCommand(kCommandStop);
    Join();
  }
  void Release() {
    std::lock_guard lock(mu_);
    stuck_ = false;
  }
  void CloseGate() {
    std::lock_guard lock(mu_);
    gateOpen_ = false;
  }
  void OpenGate() {
    {
      std::lock_guard lock(mu_);
      gateOpen_ = true;
    }
    cv_.notify_all();
  }
  void WaitHeldAtGate() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return heldAtGate_; });
  }
  std::vector<unsigned> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 protected:
  int ThreadHandler() override {
    for (;;) {
      const unsigned c = WaitForCommand(20);
      std::unique_lock lock(mu_);
      if (c == kCommandTimeout) continue;
      seen_.push_back(c);
      if (c == kCommandStart && !gateOpen_) {
        heldAtGate_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return gateOpen_; });
      }
      if (c == kCommandStop) {
        if (!stuck_) return 42;
        PushFrontCommand(kCommandStop);  // look again at the next round
      }
    }
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool stuck_;
  bool gateOpen_ = true, heldAtGate_ = false;
  std::vector<unsigned> seen_;
};

TEST(WorkerThreadTest, StartQueuesStartUpAndStopEndsWithTheHandlersResult) {
  Recorder r;
  r.CloseGate();
  r.StartWorker();
  r.WaitHeldAtGate();
  EXPECT_TRUE(r.PostCommand(5));
  EXPECT_TRUE(r.PostCommand(5));  // same as the last queued one: dropped, still success
  r.OpenGate();
  int code = 0;
  EXPECT_EQ(r.StopWorker(&code, -1), 1);
  EXPECT_EQ(code, 42);
  r.Join();
  const auto seen = r.seen();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.front(), kCommandStart);
  EXPECT_EQ(seen.back(), kCommandStop);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 5u), 1);
  // Not alive any more: StopWorker answers 1 at once, and a new start works.
  EXPECT_EQ(r.StopWorker(&code, 5), 1);
  r.StartWorker();
  EXPECT_EQ(r.StopWorker(&code, -1), 1);
}

TEST(WorkerThreadTest, AStartedThreadCannotBeStartedAgain) {
  Recorder r;
  r.StartWorker();
  try {
    r.StartWorker();
    ADD_FAILURE() << "no exception";
  } catch (const CThreadException& e) {
    EXPECT_EQ(e.kind(), CThreadException::kAlreadyStarted);
    EXPECT_STREQ(e.what(), "Thread is already started!");
  }
}

TEST(WorkerThreadTest, BoundedStopReturnsZeroForAThreadThatDoesNotEndAndNeverKillsIt) {
  Recorder r(/*stuck=*/true);
  r.StartWorker();
  int code = 0;
  EXPECT_EQ(r.StopWorker(&code, 2), 0);
  EXPECT_EQ(code, 259);
  EXPECT_TRUE(r.IsAlive());
  r.Release();
  EXPECT_EQ(r.StopWorker(&code, -1), 1);
  EXPECT_EQ(code, 42);
}

TEST(WorkerThreadTest, AFailedStartLeavesTheObjectUsable) {
  Recorder r;
  CThread::FailNextStartsForTest(1);
  EXPECT_THROW(r.StartWorker(), CThreadException);
  EXPECT_FALSE(r.IsAlive());
  r.StartWorker();
  EXPECT_TRUE(r.IsAlive());
}

}  // namespace
}  // namespace drovel
