/*
 * Checks that a throwing body leaves the barrier as the value chosen for its kind of exception,
 * and that standard error gets one line per entry name.
 */
#include "platform/base/abi_barrier.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace plat {
namespace {

// Differ from each other and from the body's 7, so each outcome can be told apart.
constexpr int kNoMemory = -14, kFailure = -1;

TEST(AbiBarrier, MapsWhatTheBodyThrowsAndPassesItsResult) {
  struct Case {
    const char* what;
    void (*thrower)();
    int expected;
  };
  const Case cases[] = {
      {"nothing thrown", [] {}, 7},
      {"bad_alloc", [] { throw std::bad_alloc(); }, kNoMemory},
      {"runtime_error", [] { throw std::runtime_error("x"); }, kFailure},
      {"an int", [] { throw 3; }, kFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int got = AbiBarrier<int>("AbiBarrier.Maps", kNoMemory, kFailure, [&] {
      // A throw here skips the return below, so 7 proves that nothing was thrown.
      c.thrower();
      return 7;
    });
    EXPECT_EQ(c.expected, got);
  }
  bool ran = false;
  AbiBarrierVoid("AbiBarrier.Void", [&] {
    ran = true;
    throw std::logic_error("y");
  });
  EXPECT_TRUE(ran);
}

TEST(AbiBarrier, ReportsAnEntryPointOnceWhateverItThrowsLater) {
  ::testing::internal::CaptureStderr();
  // Reported names are remembered for the whole process, so no other test may use these two. Three
  // throws under one name give one line.
  for (int i = 0; i < 3; ++i)
    AbiBarrier<int>("AbiBarrier.Once", 0, 0, []() -> int { throw std::runtime_error("boom"); });
  AbiBarrier<int>("AbiBarrier.Other", 0, 0, []() -> int { throw std::bad_alloc(); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(
      "AbiBarrier.Once: boom stopped at the component's edge\n"
      "AbiBarrier.Other: out of memory stopped at the component's edge\n",
      err);
}

}  // namespace
}  // namespace plat
