#include "platform/ui/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace plat::ui {
namespace {

constexpr char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";
constexpr int kReportFd = 3;  // the error pipe's place in the new process

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Only async-signal-safe calls from here on: these run in a child forked from
// a process whose other threads may hold any lock.
[[noreturn]] void ReportAndExit(int fd, int err) {
  ssize_t ignored = write(fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

void CloseFrom(int first, long maxFd) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  for (long fd = first; fd < maxFd; ++fd) close(static_cast<int>(fd));
}

[[noreturn]] void RunGrandchild(const char* path, char* const* argv, int reportFd, long maxFd) {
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
  CloseFrom(kReportFd + 1, maxFd);

  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // some refuse: fine
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  execv(path, argv);
  ReportAndExit(report, errno);
}

[[noreturn]] void RunIntermediate(const char* path, char* const* argv, int reportFd, long maxFd) {
  setsid();
  pid_t pid = fork();
  if (pid < 0) ReportAndExit(reportFd, errno);
  if (pid == 0) RunGrandchild(path, argv, reportFd, maxFd);
  _exit(0);  // the grandchild is reparented; nobody has to wait for it
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return name;
  const char* env = std::getenv("PATH");
  const std::string path = env != nullptr ? env : kDefaultPath;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = path.find(':', start);
    const std::string dir =
        path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

int StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return EINVAL;
  const std::string path = FindProgram(argv[0]);
  if (path.empty()) return ENOENT;

  // Everything the children need is prepared here: after fork they may not
  // allocate.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  long maxFd = sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;

  // Signals stay blocked across fork so that no handler of ours runs in the
  // children before they reset the dispositions.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t mid = fork();
  if (mid == 0) RunIntermediate(path.c_str(), args.data(), report[1], maxFd);
  const int forkErr = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close(report[1]);
  if (mid < 0) {
    close(report[0]);
    return forkErr;
  }

  int status = 0;
  pid_t waited;
  while ((waited = waitpid(mid, &status, 0)) < 0 && errno == EINTR) {
  }
  // With SIGCHLD ignored the intermediate reaps itself (ECHILD): its report
  // on the pipe still tells.
  const bool midFailed = waited == mid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // End of file without data: the exec succeeded and closed the pipe.
  int err = 0;
  for (;;) {
    const ssize_t n = read(report[0], &err, sizeof err);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof err)) err = n < 0 ? errno : (n == 0 ? 0 : EIO);
    break;
  }
  close(report[0]);
  if (err == 0 && midFailed) err = ECHILD;  // died before it could tell
  return err;
}

}  // namespace plat::ui
