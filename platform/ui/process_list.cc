/*
 * Lists processes of the caller's user from /proc and ends a chosen one. An entry from
 * SnapshotProcesses may be old by the time TerminateProcess gets it, and its pid may belong to
 * another process by then. So a pidfd is opened first and the executable path compared again
 * before any signal is sent. SIGTERM comes first; SIGKILL follows if the process outlasts the
 * grace time.
 */
#include "platform/ui/process_list.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace plat::ui {
namespace {

constexpr char kDeletedMark[] = " (deleted)";

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool ReadExe(pid_t pid, std::string& path) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buf[PATH_MAX];
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  // readlink cuts a long target without an error, so a full buffer may hold a shortened path and
  // is refused.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
  path.assign(buf, static_cast<size_t>(n));
  const std::string mark = kDeletedMark;
  // Linux adds this mark once the executable's file is removed. Dropping it lets "/opt/a
  // (deleted)" still match an entry taken as "/opt/a".
  if (path.size() > mark.size() &&
      path.compare(path.size() - mark.size(), mark.size(), mark) == 0) {
    path.resize(path.size() - mark.size());
  }
  return true;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSignal(int fd, int sig) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

// True when the pinned process ended within the wait.
bool WaitEnded(int fd, std::chrono::milliseconds wait) {
  // A fixed deadline keeps repeated EINTR from stretching the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // Never negative, which would make poll wait without limit; once time is up, 0 still allows
    // one last look.
    int rc = poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::vector<ProcessEntry> SnapshotProcesses() {
  std::vector<ProcessEntry> out;
  std::unique_ptr<DIR, DirCloser> dir(opendir("/proc"));
  if (!dir) return out;
  const uid_t me = getuid();
  const pid_t self = getpid();
  while (dirent* e = readdir(dir.get())) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Only fully numeric names are processes; the caller itself is left out.
    if (end == e->d_name || *end != '\0' || pid <= 0 || pid == self) continue;
    struct stat st;
    // A process can end between readdir and here; it is then skipped, as it is when its path
    // cannot be read.
    if (stat(("/proc/" + std::string(e->d_name)).c_str(), &st) != 0 || st.st_uid != me) continue;
    ProcessEntry entry;
    entry.pid = static_cast<pid_t>(pid);
    if (!ReadExe(entry.pid, entry.exe_path)) continue;
    const auto slash = entry.exe_path.rfind('/');
    entry.exe_name = slash == std::string::npos ? entry.exe_path : entry.exe_path.substr(slash + 1);
    out.push_back(std::move(entry));
  }
  return out;
}

TerminateResult TerminateProcess(const ProcessEntry& entry, std::chrono::milliseconds grace) {
  int fd = PidfdOpen(entry.pid);
  if (fd < 0) return errno == ESRCH ? TerminateResult::kEnded : TerminateResult::kRefused;
  // The pidfd pins this very process; only now is its executable checked again.
  std::string exe;
  TerminateResult result = TerminateResult::kEnded;
  // If the path is unreadable or differs, nothing is signalled and the result stays kEnded.
  if (ReadExe(entry.pid, exe) && exe == entry.exe_path) {
    // ESRCH means that the process ended in the meantime, which is no refusal; the wait below then
    // returns at once.
    if (PidfdSignal(fd, SIGTERM) != 0 && errno != ESRCH) {
      result = TerminateResult::kRefused;
    } else if (!WaitEnded(fd, grace)) {
      if (PidfdSignal(fd, SIGKILL) != 0 && errno != ESRCH) {
        result = TerminateResult::kRefused;
      } else if (!WaitEnded(fd, grace)) {
        // The grace time is spent twice before this: with 2000 ms the call can take about four
        // seconds.
        result = TerminateResult::kTimedOut;
      }
    }
  }
  close(fd);
  return result;
}

}  // namespace plat::ui
