// The user's own running processes, and ending one of them.
//
// SnapshotProcesses walks /proc once and returns every process that belongs to
// the caller's real user id and has an executable the caller may read (kernel
// threads, zombies and other users' processes are left out), except the caller
// itself. A process may end, and its id be taken again, at any time after the
// walk: TerminateProcess therefore pins the process with a pidfd and checks
// that it still runs the executable the snapshot saw before it signals it.
//
// Any thread may call; nothing here is shared between calls.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace plat::ui {

struct ProcessEntry {
  pid_t pid = 0;
  std::string exe_path;  // /proc/<pid>/exe, without the kernel's " (deleted)" mark
  std::string exe_name;  // the last component of exe_path
};

std::vector<ProcessEntry> SnapshotProcesses();

enum class TerminateResult {
  kEnded,     // the process has ended (also when it was gone already)
  kRefused,   // it could not be signalled (EPERM and the like)
  kTimedOut,  // it still runs after SIGKILL and the wait
};

// Sends SIGTERM, waits up to `grace` for the process to end, then SIGKILL and
// waits up to `grace` again. The process counts as ended when it has exited
// (a zombie that its parent has not reaped yet has ended). A process that no
// longer runs entry.exe_path is left alone and reported as ended.
TerminateResult TerminateProcess(const ProcessEntry& entry, std::chrono::milliseconds grace);

}  // namespace plat::ui
