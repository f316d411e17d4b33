// StagedFile on Windows: the staged file is created new (CREATE_NEW through
// the C runtime's _O_EXCL), flushed with FlushFileBuffers and moved over the
// target with MoveFileExA(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH).
// File modes have no meaning here: the file takes the folder's rights. The
// rest of StagedFile is in staged_file_common.cc.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/base/fault_env.h"
#include "platform/base/staged_file.h"
#include "platform/base/staged_file_common.h"
#include "platform/base/wintypes.h"

namespace plat {
namespace {

// Turns 100 ns steps since 1601 into Unix seconds: 116444736010000000 gives 1.
long long UnixSecondsOf(const FILETIME& ft) {
  const long long ticks =
      (static_cast<long long>(ft.dwHighDateTime) << 32) | static_cast<long long>(ft.dwLowDateTime);
  return (ticks - 116444736000000000LL) / 10000000LL;
}

// The inverse of UnixSecondsOf: second 1 gives 116444736010000000, split into its low and high 32
// bits.
FILETIME FileTimeOf(std::int64_t unixSeconds) {
  const long long ticks = static_cast<long long>(unixSeconds) * 10000000LL + 116444736000000000LL;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFLL);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace

std::size_t RemoveStaleStagedFiles(const std::string& folder,
                                   const std::function<bool(std::string_view target)>& ours,
                                   std::chrono::seconds minAge) {
  WIN32_FIND_DATAA found;
  // With an empty folder name the search runs in the current directory.
  const std::string prefix = folder.empty() ? std::string() : folder + "\\";
  HANDLE h = FindFirstFileA((prefix + "*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  const long long now = static_cast<long long>(std::time(nullptr));
  std::size_t removed = 0;
  do {
    // This view and target point into found, which the next FindNextFileA overwrites, so neither
    // may be kept past this round.
    const std::string_view name = found.cFileName;
    const std::string_view target = staged::TargetOf(name);
    if (target.empty() || !ours(target)) continue;
    // Checked on the entry itself, so links and junctions stay, whatever they point to.
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    // A write time in the future gives a negative age, and the file stays.
    if (now - UnixSecondsOf(found.ftLastWriteTime) < minAge.count()) continue;
    if (DeleteFileA((prefix + found.cFileName).c_str())) ++removed;
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return removed;
}

int staged::CreateNew(const std::string& path, int) {
  return env::Open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL, _S_IREAD | _S_IWRITE);
}

// The mode is ignored. The time is set while the descriptor is still open, and the target is
// replaced only after the flush and close have succeeded.
bool StagedFile::Commit(std::optional<int>, std::optional<std::int64_t> mtime, bool durable) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = true;
  if (mtime) {
    const FILETIME ft = FileTimeOf(*mtime);
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
    ok = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, nullptr, &ft);
    // SetFileTime reports its error through GetLastError, not errno, so a value is set here for
    // the caller.
    if (!ok) errno = EIO;
  }
  ok = ok && (!durable || env::Fsync(fd_) == 0);
  const int fd = fd_;
  // Cleared first so that Discard does not close it a second time. The close itself must precede
  // the rename, since Windows refuses to move a file held open without delete sharing.
  fd_ = -1;
  ok = _close(fd) == 0 && ok;
  if (ok && env::Rename(temp_.c_str(), target_.c_str()) == 0) {
    // From here Discard and the destructor find nothing to delete.
    temp_.clear();
    return true;
  }
  Discard();
  return false;
}

// Closes before deleting, because an open file may refuse deletion, and keeps errno so that
// Commit's caller sees the original failure.
void StagedFile::Discard() {
  const int saved = errno;
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!temp_.empty()) DeleteFileA(temp_.c_str());
  temp_.clear();
  written_ = 0;
  errno = saved;
}

}  // namespace plat
