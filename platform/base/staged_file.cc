// StagedFile's system calls on POSIX systems; the rest of it is in
// staged_file_common.cc.
#include "platform/base/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/base/fault_env.h"
#include "platform/base/staged_file_common.h"

namespace plat {

std::size_t RemoveStaleStagedFiles(const std::string& folder,
                                   const std::function<bool(std::string_view target)>& ours,
                                   std::chrono::seconds minAge) {
  // A folder that cannot be opened counts as having nothing to remove.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  const int dfd = dirfd(dir);
  const std::time_t now = std::time(nullptr);
  std::size_t removed = 0;
  while (const dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    const std::string_view target = staged::TargetOf(name);
    if (target.empty() || !ours(target)) continue;
    struct stat st;
    // Looked up relative to the open folder and without following links, so a link is judged as a
    // link and fails the regular-file test below.
    if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    // A file dated in the future has a negative age and stays.
    if (now - st.st_mtime < static_cast<std::time_t>(minAge.count())) continue;
    if (unlinkat(dfd, e->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

int staged::CreateNew(const std::string& path, int createMode) {
  return env::Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   static_cast<mode_t>(createMode & 07777));
}

// Mode and time are set before the flush so that it covers them too, and the rename comes last, so
// the target is touched only once all else has succeeded.
bool StagedFile::Commit(std::optional<int> mode, std::optional<std::int64_t> mtime, bool durable) {
  if (fd_ < 0) {
    errno = EBADF;
    return false;
  }
  bool ok = !mode || fchmod(fd_, static_cast<mode_t>(*mode & 07777)) == 0;
  if (ok && mtime) {
    timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*mtime);
    times[1].tv_nsec = 0;
    ok = futimens(fd_, times) == 0;
  }
  ok = ok && (!durable || env::Fsync(fd_) == 0);
  const int fd = fd_;
  // Cleared before the close, so that Discard cannot close the same descriptor again if a later
  // step fails.
  fd_ = -1;
  ok = close(fd) == 0 && ok;
  if (ok && env::Rename(temp_.c_str(), target_.c_str()) == 0) {
    // An empty temp_ tells Discard, and so the destructor, that there is nothing left to delete.
    temp_.clear();
    return true;
  }
  Discard();
  return false;
}

// Can be called repeatedly and with nothing open. errno is put back because the cleanup calls
// could overwrite the failure that Commit reports.
void StagedFile::Discard() {
  const int saved = errno;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  written_ = 0;
  errno = saved;
}

}  // namespace plat
