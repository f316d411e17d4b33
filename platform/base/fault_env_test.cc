/*
 * Arms faults and watches the wrappers directly, then through WriteFileAtomic and ReadFile. Each
 * fault lives in a scope, because its end disarms it and the checks that follow rely on that.
 */
#include "platform/base/fault_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "platform/base/folders.h"

namespace {

using plat::env::Call;
using plat::env::ScopedFault;

// The process id keeps test processes that run side by side out of each other's directory.
std::string Scratch() { return "/tmp/fault_env_test_" + std::to_string(getpid()); }

TEST(FaultEnvTest, TheNthCallFailsForAsManyTimesAsArmedAndThenPassesAgain) {
  const int fd = plat::env::Open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    // Fails from the 2nd write on, 2 times: writes 2 and 3 give 'F', and 1, 4 and 5 pass.
    ScopedFault f(Call::kWrite, 2, ENOSPC, 2);
    std::string outcome;
    for (int i = 0; i < 5; ++i) {
      // Cleared so that an errno left by an earlier round cannot pass for the injected one.
      errno = 0;
      const ssize_t n = plat::env::Write(fd, "x", 1);
      outcome += n == 1 ? 'o' : errno == ENOSPC ? 'F' : '?';
    }
    EXPECT_EQ(outcome, "oFFoo");
    EXPECT_EQ(f.seen(), 5);
    EXPECT_EQ(f.failed(), 2);
    // Another kind is not touched by this fault.
    EXPECT_EQ(plat::env::Poll(nullptr, 0, 0), 0);
  }
  EXPECT_EQ(plat::env::Write(fd, "x", 1), 1);  // disarmed
  close(fd);
}

TEST(FaultEnvTest, AlwaysFailingFaultsAndThreadStarts) {
  {
    ScopedFault f(Call::kThreadStart, 1, EAGAIN, -1);
    for (int i = 0; i < 3; ++i) {
      try {
        plat::env::BeforeThreadStart();
        ADD_FAILURE() << "no exception at start " << i;
      } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EAGAIN);
      }
    }
  }
  EXPECT_NO_THROW(plat::env::BeforeThreadStart());
}

TEST(FaultEnvTest, AFaultBoundToAThreadLeavesOtherThreadsAlone) {
  ScopedFault f(Call::kPoll, 1, ENOMEM, -1);
  f.OnlyThisThread();
  // -2 is neither a success nor a failure of Poll, so it would show that the thread never stored a
  // result.
  int other = -2;
  std::thread([&] { other = plat::env::Poll(nullptr, 0, 0); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(plat::env::Poll(nullptr, 0, 0), -1);
  // The other thread's call is not even counted.
  EXPECT_EQ(f.seen(), 1);
}

TEST(FaultEnvTest, AFailedRenameLeavesTheOldFileWholeAndNoTemporaryBeside) {
  const std::string dir = Scratch();
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  const std::string path = dir + "/data.txt";
  ASSERT_TRUE(plat::WriteFileAtomic(path, "old contents"));
  struct Case {
    Call kind;
    int err;
  } cases[] = {{Call::kOpen, EMFILE}, {Call::kWrite, ENOSPC}, {Call::kFsync, EIO},
               {Call::kRename, EXDEV}};
  // Breaks a different step of the replacement in each round.
  for (const Case& c : cases) {
    ScopedFault f(c.kind, 1, c.err);
    errno = 0;
    EXPECT_FALSE(plat::WriteFileAtomic(path, "new contents"));
    // The errno of the failed step has to survive the cleanup after it.
    EXPECT_EQ(errno, c.err);
    std::string text;
    // The fault is still in scope but used up after one failure, so it cannot hit this read.
    ASSERT_TRUE(plat::ReadFile(path, text));
    EXPECT_EQ(text, "old contents");
  }
  {
    ScopedFault f(Call::kRead, 1, EIO);
    // Starts non-empty to show that a failed read clears it.
    std::string text = "stale";
    EXPECT_FALSE(plat::ReadFile(path, text));
    EXPECT_EQ(text, "");
  }
  ASSERT_EQ(unlink(path.c_str()), 0);
  // rmdir refuses a directory that is not empty, which is how a leftover file is noticed.
  EXPECT_EQ(rmdir(dir.c_str()), 0) << "a temporary file was left beside the target";
}

}  // namespace
