#include "platform/ui/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/ui/fork_exec.h"

namespace plat::ui {
namespace {

constexpr char kDefaultPath[] = "/usr/local/bin:/usr/bin:/bin";

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

using detail::ReportAndExit;

// Only async-signal-safe calls from here on: these run in a child forked from
// a process whose other threads may hold any lock.
[[noreturn]] void RunGrandchild(const char* path, char* const* argv, int reportFd, long maxFd) {
  const int report = detail::PrepareExecChild(reportFd, maxFd);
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

  struct Context {
    const char* path;
    detail::ExecArgs args;
  } context{path.c_str(), detail::ExecArgs(argv)};
  int err = 0;
  const pid_t mid = detail::ForkWithReport(
      &err,
      [](int report, void* p) {
        auto* c = static_cast<Context*>(p);
        RunIntermediate(c->path, c->args.argv.data(), report, c->args.maxFd);
      },
      &context);
  if (mid < 0) return err;

  int status = 0;
  pid_t waited;
  while ((waited = waitpid(mid, &status, 0)) < 0 && errno == EINTR) {
  }
  // With SIGCHLD ignored the intermediate reaps itself (ECHILD): its report
  // on the pipe still tells.
  const bool midFailed = waited == mid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  if (err == 0 && midFailed) err = ECHILD;  // died before it could tell
  return err;
}

}  // namespace plat::ui
