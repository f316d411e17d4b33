#include "platform/ui/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace plat::ui {
namespace {

// Only async-signal-safe calls in the child: it was forked from a process
// whose other threads may hold any lock.
[[noreturn]] void Fail(int fd, int err) {
  ssize_t ignored = write(fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

[[noreturn]] void RunChild(const char* path, char* const* argv, const char* folder, int report,
                           long maxFd) {
  int null = open("/dev/null", O_RDWR);
  if (null < 0) Fail(report, errno);
  // The report pipe must not land on 0..2 before they are replaced.
  if (report <= 2) {
    report = fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (report < 0) _exit(127);
  }
  for (int fd = 0; fd <= 2; ++fd)
    if (dup2(null, fd) < 0) Fail(report, errno);
  if (null > 2) close(null);
  // The report pipe on 3 (closed by exec), nothing else above 2.
  if (report != 3) {
    if (dup3(report, 3, O_CLOEXEC) < 0) Fail(report, errno);
    report = 3;
  }
  if (close_range(4, ~0U, 0) != 0)
    for (long fd = 4; fd < maxFd; ++fd) close(static_cast<int>(fd));

  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // some refuse: fine
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (*folder && chdir(folder) != 0) Fail(report, errno);
  execv(path, argv);
  Fail(report, errno);
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (!running()) return;
  Kill();
  Wait(-1);
}

int ChildProcess::Start(const std::vector<std::string>& argv, const std::string& workingFolder) {
  if (running() || argv.empty() || argv[0].empty()) return EINVAL;
  // Prepared before fork: the child may not allocate.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  // Signals stay blocked across fork so that no handler of ours runs in the
  // child before it resets the dispositions.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid == 0) RunChild(args[0], args.data(), workingFolder.c_str(), report[1], maxFd);
  const int forkErr = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    return forkErr;
  }

  // End of file without data: the exec succeeded and closed the pipe.
  int err = 0;
  for (;;) {
    const ssize_t n = read(report[0], &err, sizeof err);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof err)) err = n < 0 ? errno : (n == 0 ? 0 : EIO);
    break;
  }
  close(report[0]);
  pid_ = pid;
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
  if (running()) kill(pid_, SIGKILL);
}

void ChildProcess::Reaped(int status) {
  exitStatus_ = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
}

}  // namespace plat::ui
