/*
 * Copies, moves and flushes files for the updater. MoveFileDurably tries a rename first and turns
 * to CopyFileStaged only across file systems. A plain rename leaves the folder's entry unflushed;
 * SyncFolder is the separate step for that.
 */
#include "updater/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/fault_env.h"

namespace tidewell {

bool CopyFileStaged(const std::string& source, const std::string& target, int mode, bool durable) {
  int in = plat::env::Open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  StagedFile out;
  // The staged file is opened last, so a source that is no regular file leaves nothing beside the
  // target.
  bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && out.Open(target);
  char buf[64 * 1024];
  while (ok) {
    ssize_t n = plat::env::Read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // An error clears ok and so prevents the commit; the end of the file (0) leaves it set.
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = out.Write(std::string_view(buf, static_cast<size_t>(n)));
  }
  close(in);
  return ok && out.Commit(mode, static_cast<std::int64_t>(st.st_mtim.tv_sec), durable);
}

bool MoveFileDurably(const std::string& source, const std::string& target, int mode) {
  int fd = plat::env::Open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Mode and contents are settled before the rename, so the target's name never shows a
  // half-prepared file.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 && plat::env::Fsync(fd) == 0;
  close(fd);
  if (!ok) return false;
  if (plat::env::Rename(source.c_str(), target.c_str()) == 0) return true;
  if (errno != EXDEV || !CopyFileStaged(source, target, mode)) return false;
  // The target is already in place, so a source that cannot be removed still counts as success.
  plat::env::Unlink(source.c_str());
  return true;
}

bool SyncFolder(const std::string& path) {
  int fd = plat::env::Open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = plat::env::Fsync(fd) == 0;
  close(fd);
  return ok;
}

bool EnsureFolder(const std::string& path) {
  // An existing entry may be a file or a link, so EEXIST goes on to the lstat check.
  if (plat::env::Mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tidewell
