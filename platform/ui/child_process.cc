#include "platform/ui/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ui/fork_exec.h"

namespace plat::ui {
namespace {

// Only async-signal-safe calls in the child: it was forked from a process
// whose other threads may hold any lock.
using detail::ReportAndExit;

[[noreturn]] void RunChild(const char* path, char* const* argv, const char* folder, int reportFd,
                           long maxFd) {
  const int report = detail::PrepareExecChild(reportFd, maxFd);
  // A process group of its own, so that Kill reaches what the program starts.
  if (setpgid(0, 0) != 0) ReportAndExit(report, errno);
  if (*folder && chdir(folder) != 0) ReportAndExit(report, errno);
  execv(path, argv);
  ReportAndExit(report, errno);
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (!running()) return;
  Kill();
  Wait(-1);
}

int ChildProcess::Start(const std::vector<std::string>& argv, const std::string& workingFolder) {
  if (running() || argv.empty() || argv[0].empty()) return EINVAL;
  struct Context {
    const char* folder;
    detail::ExecArgs args;
  } context{workingFolder.c_str(), detail::ExecArgs(argv)};
  int err = 0;
  const pid_t pid = detail::ForkWithReport(
      &err,
      [](int report, void* p) {
        auto* c = static_cast<Context*>(p);
        RunChild(c->args.argv[0], c->args.argv.data(), c->folder, report, c->args.maxFd);
      },
      &context);
  if (pid < 0) return err;
  pid_ = pid;
  setpgid(pid, pid);  // also here, so that the group exists before Kill can run
  if (err == 0) {
    // The child is not reaped yet, so its pid cannot have been reused.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd_ < 0) {
      err = errno;
      Kill();
    }
  }
  if (err != 0) {
    Wait(-1);
    return err;
  }
  return 0;
}

bool ChildProcess::TryReap() {
  if (!running()) return false;
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return false;
  // r < 0 (ECHILD): someone else reaped it, SIGCHLD ignored; how it ended is
  // unknown.
  Reaped(r == pid_ ? status : -1);
  return true;
}

bool ChildProcess::Wait(int timeoutMs) {
  if (!running()) return false;
  if (pidfd_ >= 0) {
    pollfd p{pidfd_, POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    if (n == 0) return false;
  }
  int status = 0;
  pid_t r;
  while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  Reaped(r == pid_ ? status : -1);
  return true;
}

void ChildProcess::Kill() {
  if (!running()) return;
  // The whole group: the child is not reaped yet, so the group id is still
  // its own.
  if (kill(-pid_, SIGKILL) != 0) kill(pid_, SIGKILL);
}

void ChildProcess::Reaped(int status) {
  exitStatus_ = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

}  // namespace plat::ui
