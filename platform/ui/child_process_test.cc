/*
 * Runs ChildProcess on real system programs and follows each child from Start to its collected
 * exit status. A table covers endings and start errors, a shell script records the surroundings it
 * was given, and a sleeping child is watched through its exit descriptor and killed. Exit statuses
 * are read only after Wait or TryReap, since reaping is what sets them.
 */
#include "platform/ui/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"

namespace plat::ui {
namespace {

using Argv = std::vector<std::string>;

TEST(ChildProcessTest, ExitStatusesAndStartFailures) {
  struct Case {
    const char* what;
    Argv argv;
    std::string folder;
    int startErr;
    // -1 stands for an end by signal, as in the row whose shell kills itself.
    int exitStatus;  // when started
  };
  const Case cases[] = {
      {"success", {"/bin/true"}, "", 0, 0},
      {"failure", {"/bin/sh", "-c", "exit 7"}, "/", 0, 7},
      {"killed", {"/bin/sh", "-c", "kill -9 $$"}, "", 0, -1},
      {"no such program", {"/nonexistent/tool"}, "", ENOENT, 0},
      {"a folder", {"/"}, "", EACCES, 0},
      {"no such working folder", {"/bin/true"}, "/nonexistent", ENOENT, 0},
      {"no program", {""}, "", EINVAL, 0},
      {"nothing", {}, "", EINVAL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess child;
    ASSERT_EQ(child.Start(c.argv, c.folder), c.startErr);
    if (c.startErr != 0) {
      // A bad folder or program fails only after the fork, so these checks also show that Start
      // collected the failed child.
      EXPECT_FALSE(child.running());
      EXPECT_EQ(child.exitFd(), -1);
      continue;
    }
    EXPECT_TRUE(child.running());
    ASSERT_TRUE(child.Wait(-1));
    EXPECT_FALSE(child.running());
    EXPECT_EQ(child.exitStatus(), c.exitStatus);
  }
}

TEST(ChildProcessTest, RunsInItsWorkingFolderWithArgumentsAsGivenAndNoneOfOurDescriptors) {
  plat::ScratchDir dir;
  // A descriptor of ours without close-on-exec must not reach the child.
  int ours = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(ours, 0);
  // The fixed number 40 lets the script look for the descriptor by name in /proc/self/fd.
  ASSERT_EQ(::dup2(ours, 40), 40);
  ChildProcess child;
  // The argument "sh" becomes $0 and "a b; $(x)" becomes $1. The relative name out resolves in the
  // working folder, where the test reads it back.
  ASSERT_EQ(child.Start({"/bin/sh", "-c",
                         "pwd > out; printf '%s|' \"$1\" >> out; "
                         "[ -e /proc/self/fd/40 ] && echo open >> out || echo closed >> out",
                         "sh", "a b; $(x)"},
                        dir.path()),
            0);
  ASSERT_TRUE(child.Wait(-1));
  ::close(40);
  ::close(ours);
  EXPECT_EQ(child.exitStatus(), 0);
  std::string out;
  ASSERT_TRUE(plat::ReadFile(dir / "out", out));
  EXPECT_EQ(out, dir.path() + "\na b; $(x)|closed\n");
}

TEST(ChildProcessTest, ExitFdTellsTheEndAndKillEndsIt) {
  ChildProcess child;
  ASSERT_EQ(child.Start({"/bin/sleep", "30"}, ""), 0);
  // The refused Start must leave the sleeping child untouched, as the checks below still use it.
  EXPECT_EQ(child.Start({"/bin/true"}, ""), EINVAL);  // one child at a time
  pollfd p{child.exitFd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
  EXPECT_FALSE(child.TryReap());
  EXPECT_FALSE(child.Wait(0));
  child.Kill();
  // Kill does not wait for the end. The polled descriptor stays valid here because only the
  // reaping below closes it.
  EXPECT_EQ(::poll(&p, 1, 30000), 1);
  EXPECT_TRUE(child.TryReap());
  EXPECT_EQ(child.exitStatus(), -1);
  EXPECT_FALSE(child.running());
  // The same object runs the next child.
  ASSERT_EQ(child.Start({"/bin/true"}, ""), 0);
  EXPECT_TRUE(child.Wait(-1));
  EXPECT_EQ(child.exitStatus(), 0);
}

}  // namespace
}  // namespace plat::ui
