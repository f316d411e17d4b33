#include "platform/ui/fork_exec.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace plat::ui::detail {

ExecArgs::ExecArgs(const std::vector<std::string>& args) {
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
}

void ReportAndExit(int reportFd, int err) {
  ssize_t ignored = write(reportFd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

int PrepareExecChild(int reportFd, long maxFd) {
  constexpr int kReportFd = 3;
  // Keep the report pipe clear of 0..2 before they are replaced.
  int report = fcntl(reportFd, F_DUPFD_CLOEXEC, kReportFd);
  if (report < 0) ReportAndExit(reportFd, errno);
  int null = open("/dev/null", O_RDWR);
  if (null < 0) ReportAndExit(report, errno);
  for (int fd = 0; fd <= 2; ++fd) {
    if (dup2(null, fd) < 0) ReportAndExit(report, errno);
  }
  if (null > 2) close(null);
  if (report != kReportFd) {
    if (dup3(report, kReportFd, O_CLOEXEC) < 0) ReportAndExit(report, errno);
    report = kReportFd;
  }
  if (close_range(kReportFd + 1, ~0U, 0) != 0) {
    for (long fd = kReportFd + 1; fd < maxFd; ++fd) close(static_cast<int>(fd));
  }

  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // some refuse: fine
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  return report;
}

pid_t ForkWithReport(int* err, void (*child)(int reportFd, void* context), void* context) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *err = errno;
    return -1;
  }
  // Signals stay blocked across fork so that no handler of ours runs in the
  // child before it resets the dispositions.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    child(report[1], context);
    _exit(127);  // child functions do not return
  }
  const int forkErr = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    *err = forkErr;
    return -1;
  }
  // End of file without data: the exec succeeded and closed the pipe.
  *err = 0;
  for (;;) {
    const ssize_t n = read(report[0], err, sizeof *err);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof *err)) *err = n < 0 ? errno : (n == 0 ? 0 : EIO);
    break;
  }
  close(report[0]);
  return pid;
}

}  // namespace plat::ui::detail
