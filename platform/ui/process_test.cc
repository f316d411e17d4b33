/*
 * Starts programs detached and judges the launch from outside. A probe script records which
 * descriptors it received in a file, and WaitForLines polls for that file, since the caller has no
 * child to wait for. Failed launches are checked by the errno value returned, and name lookup by
 * the path it yields.
 */
#include "platform/ui/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/folders.h"
#include "platform/base/scratch_dir.h"

namespace plat::ui {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Tries for about 5 s (500 times 10 ms). The file is read as soon as it opens, so the writer must
// put it in place complete.
std::optional<Lines> WaitForLines(const std::string& path) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(path);
    if (in) {
      Lines lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      return lines;
    }
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST(StartDetached, TheProgramGetsDevNullAndNoneOfOurDescriptors) {
  plat::ScratchDir scratch;
  const std::string script = scratch / "probe", out = scratch / "probe.txt";
  // A descriptor without close-on-exec, as a socket of the caller might be.
  int p[2];
  ASSERT_EQ(0, pipe(p));
  // A high number, unlikely to be taken by the script's shell itself. dup2 leaves close-on-exec
  // off on the copy.
  constexpr int kLeak = 200;
  ASSERT_EQ(kLeak, dup2(p[1], kLeak));
  // $$ stays the shell's pid inside $(...), so the links read are the shell's and not those of
  // readlink, whose output is a pipe. The rename at the end shows the reader a finished file.
  ASSERT_TRUE(plat::WriteFileAtomic(
      script,
      "#!/bin/sh\n"
      "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2)\n"
      "if [ -e /proc/$$/fd/$1 ]; then leak=open; else leak=closed; fi\n"
      "printf '%s\\n' \"$a\" \"$b\" \"$c\" \"$leak\" > \"$2.tmp\" && mv \"$2.tmp\" \"$2\"\n",
      0755));
  EXPECT_EQ(0, StartDetached({script, std::to_string(kLeak), out}));
  close(kLeak);
  close(p[0]);
  close(p[1]);
  EXPECT_EQ(WaitForLines(out), (Lines{"/dev/null", "/dev/null", "/dev/null", "closed"}));
  errno = 0;
  // ECHILD means no child at all, neither running nor zombie; a child still running would give 0.
  EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
  EXPECT_EQ(ECHILD, errno);
}

TEST(StartDetached, ReportsWhyTheProgramDidNotStart) {
  plat::ScratchDir scratch;
  const std::string noFormat = scratch / "no-format";
  // Executable by mode, but with neither a "#!" line nor a binary format.
  ASSERT_TRUE(plat::WriteFileAtomic(noFormat, "plain text\n", 0755));
  EXPECT_EQ(ENOEXEC, StartDetached({noFormat}));  // seen only by the exec itself
  EXPECT_EQ(ENOENT, StartDetached({scratch / "missing"}));
  // Without a slash the name goes through the PATH search, unlike the path above.
  EXPECT_EQ(ENOENT, StartDetached({"no-such-program-zav"}));
  EXPECT_EQ(EINVAL, StartDetached({}));
  EXPECT_EQ(EINVAL, StartDetached({""}));
}

TEST(FindProgram, LooksNamesUpOnPathAndTakesPathsAsTheyAre) {
  EXPECT_EQ("/bin/sh", FindProgram("/bin/sh"));
  const std::string sh = FindProgram("sh");
  ASSERT_FALSE(sh.empty());
  // Just the leading slash is checked, since the directory of sh differs between systems.
  EXPECT_EQ('/', sh.front());
  EXPECT_EQ("", FindProgram("no-such-program-zav"));
  EXPECT_EQ("", FindProgram(""));
}

}  // namespace
}  // namespace plat::ui
