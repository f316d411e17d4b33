// A program run as a child of this process, for callers that need to know
// how it ended.
//
// Start runs argv[0] (a path; PATH is not searched) with exactly the
// arguments given, never through a shell, in the working folder given, with
// stdin, stdout and stderr on /dev/null, no other descriptor of the caller
// open, default signal dispositions and an empty signal mask, the
// caller's environment, and a process group of its own (the child leads it). It returns once the
// program has been executed or has failed to be (a close-on-exec pipe carries the errno of a failed
// chdir or exec back), without waiting for the program to end.
//
// The end of the child is seen through exitFd(), a descriptor that becomes
// readable when the child has ended (a pidfd, so that an event loop can watch
// it), and collected with TryReap or Wait. A ChildProcess runs at most one
// child at a time; it is owned and used by one thread. The destructor kills a
// child that still runs (SIGKILL) and reaps it, so no child outlives its
// owner unwaited (nor does a process it started in its group).
//
// Needs Linux 5.3 or later (pidfd_open).
#pragma once

#include <string>
#include <vector>

namespace plat::ui {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // 0 when the program runs; otherwise an errno value: EINVAL (empty argv
  // or program, or a child still running), ENOENT, EACCES, ENOEXEC, ENOTDIR
  // (the working folder), or whatever fork, chdir or exec reported. An empty
  // working folder keeps the caller's.
  int Start(const std::vector<std::string>& argv, const std::string& workingFolder);

  bool running() const { return pid_ > 0; }
  // Readable once the running child has ended; -1 when none runs.
  int exitFd() const { return pidfd_; }

  // True when the child has ended and was reaped (exitStatus() then tells
  // how), false while it runs or when none was started.
  bool TryReap();
  // Waits up to timeoutMs (negative: without limit) and reaps; true when the
  // child has ended.
  bool Wait(int timeoutMs);
  // SIGKILL to the running child's whole process group (the child and what
  // it started and left in its group); Wait or TryReap still collects it.
  void Kill();

  // The last reaped child's exit status, or -1 when a signal ended it.
  int exitStatus() const { return exitStatus_; }

 private:
  void Reaped(int status);

  int pid_ = -1;
  int pidfd_ = -1;
  int exitStatus_ = -1;
};

}  // namespace plat::ui
