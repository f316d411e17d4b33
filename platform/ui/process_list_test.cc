/*
 * Starts real child processes and checks what the snapshot and the terminate call report about
 * them. NamedChild copies a system program into a scratch directory, runs the copy, and polls
 * until the snapshot shows it. The entry found that way goes to TerminateProcess, and Reap then
 * tells by the wait status which signal ended the child. Tests declare the directory before the
 * child, so the child is killed and reaped first on the way out.
 */
#include "platform/ui/process_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/scratch_dir.h"

namespace plat::ui {
namespace {

using namespace std::chrono_literals;

// A child running a copy of a system program under a name no other test uses.
class NamedChild {
 public:
  NamedChild(const plat::ScratchDir& dir, const std::string& program,
             std::vector<std::string> args) {
    // With test pid 4242 and "/bin/sleep" this gives "pl-4242-sleep".
    name_ =
        "pl-" + std::to_string(getpid()) + "-" + std::filesystem::path(program).filename().string();
    path_ = dir / name_;
    std::filesystem::copy_file(program, path_);
    args.insert(args.begin(), path_);
    // argv points into the strings of args, so args must not change from here to the exec.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execv(path_.c_str(), argv.data());
      // Reached when the exec fails. _exit keeps the child from running the test program's exit
      // handlers.
      _exit(127);
    }
  }
  // The guard matters: after Reap pid_ is 0, and kill(0, SIGKILL) would hit the test's own process
  // group; a failed fork leaves -1, which addresses far more.
  ~NamedChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Waits for the exec to show in /proc.
  std::optional<ProcessEntry> Find() const {
    // Sleeps add up to about 2 s. The name is compared too, because between fork and exec the pid
    // still shows the test binary.
    for (int i = 0; i < 1000; ++i) {
      for (const auto& p : SnapshotProcesses()) {
        if (p.pid == pid_ && p.exe_name == name_) return p;
      }
      usleep(2000);
    }
    return std::nullopt;
  }
  // The exit status once it has ended; -1 while it runs.
  int Reap() {
    int status = 0;
    // Blocks until the child ends. Clearing pid_ afterwards keeps the destructor off a pid the
    // kernel may have given away.
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = 0;
    return status;
  }
  const std::string& name() const { return name_; }
  const std::string& path() const { return path_; }
  pid_t pid() const { return pid_; }

 private:
  std::string name_, path_;
  pid_t pid_ = 0;
};

// The command name in parentheses may itself hold blanks or ')', so parsing starts after the last
// one: "42 (a) b) S 7" yields 7. A process that has gone yields 0.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int ppid = 0;
  std::istringstream(stat.substr(close + 1)) >> state >> ppid;
  return ppid;
}

TEST(ProcessList, SeesOwnProcessesByExecutableNameButNotItself) {
  plat::ScratchDir dir;
  NamedChild child(dir, "/bin/sleep", {"30"});
  auto found = child.Find();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->exe_path, child.path());
  for (const auto& p : SnapshotProcesses()) EXPECT_NE(p.pid, getpid());
}

TEST(ProcessList, TerminateEndsWithSigtermOrFallsBackToSigkill) {
  plat::ScratchDir dir;
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    int expected_signal;
  } cases[] = {
      {"obeys SIGTERM", "/bin/sleep", {"30"}, SIGTERM},
      {"ignores SIGTERM", "/bin/sh", {"-c", "trap '' TERM; while :; do sleep 1; done"}, SIGKILL},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    NamedChild child(dir, c.program, c.args);
    auto found = child.Find();
    ASSERT_TRUE(found);
    // The shell has set its trap once it started its first sleep.
    if (c.expected_signal == SIGKILL) {
      // A SIGTERM sent before the trap is set would end the shell and spoil the expected SIGKILL.
      // The parent check ties the sleep to this shell.
      bool sleeping = false;
      for (int i = 0; i < 1000 && !sleeping; ++i) {
        for (const auto& p : SnapshotProcesses()) {
          sleeping |= p.exe_name == "sleep" && ParentOf(p.pid) == child.pid();
        }
        if (!sleeping) usleep(2000);
      }
      ASSERT_TRUE(sleeping);
    }
    // The child is still an unreaped zombie when this returns, so kEnded cannot depend on the
    // parent's wait.
    EXPECT_EQ(TerminateProcess(*found, 300ms), TerminateResult::kEnded);
    int status = child.Reap();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.expected_signal);
  }
}

TEST(ProcessList, LeavesAProcessAloneThatNoLongerRunsTheSnapshotsProgram) {
  plat::ScratchDir dir;
  NamedChild child(dir, "/bin/sleep", {"30"});
  auto found = child.Find();
  ASSERT_TRUE(found);
  ProcessEntry stale = *found;
  // The pid stays real and alive; the path alone must hold the signal back.
  stale.exe_path = "/somewhere/else";
  EXPECT_EQ(TerminateProcess(stale, 100ms), TerminateResult::kEnded);
  EXPECT_EQ(0, kill(child.pid(), 0));  // still running
  // This pid lies above Linux's limit of 4194304, so no process can hold it.
  ProcessEntry gone{999999999, "/x", "x"};
  EXPECT_EQ(TerminateProcess(gone, 100ms), TerminateResult::kEnded);
}

}  // namespace
}  // namespace plat::ui
