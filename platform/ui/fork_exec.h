// The parent's half of running a program in a forked child, shared by
// StartDetached and ChildProcess: arguments prepared before fork, the fork
// with signals blocked, and the close-on-exec pipe on which the child reports
// a failed exec.
//
// Internal to platform/ui. Any thread may call; the child function runs in a
// child forked from a process whose other threads may hold any lock, so it may
// use only async-signal-safe calls and must not return.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace plat::ui::detail {

// What the child needs, allocated before fork.
struct ExecArgs {
  explicit ExecArgs(const std::vector<std::string>& args);
  std::vector<char*> argv;  // null-terminated, pointing into the caller's strings
  long maxFd;               // bound for closing descriptors by hand
};

// Writes err to the report pipe and ends the child with status 127.
[[noreturn]] void ReportAndExit(int reportFd, int err);

// In the child, before exec: stdin, stdout and stderr on /dev/null, the
// report pipe moved to descriptor 3 (still close-on-exec), every other
// descriptor closed, default dispositions for every signal and an empty
// signal mask. Returns the report pipe's descriptor; a failure is reported
// and ends the child.
int PrepareExecChild(int reportFd, long maxFd);

// Forks with every signal blocked (the parent's mask is restored at once; the
// child keeps everything blocked until it resets the dispositions) and runs
// child(reportFd, context) in the child. In the parent, returns once the
// report pipe is closed: the pid, with *err 0 when nothing was reported (the
// exec succeeded, or the child ended silently) or the errno the child sent;
// -1 with *err set when the pipe or the fork failed.
pid_t ForkWithReport(int* err, void (*child)(int reportFd, void* context), void* context);

}  // namespace plat::ui::detail
