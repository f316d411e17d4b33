#include "updater/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace tidewell {
namespace {

std::string UniqueSuffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s = ".tw-";
  for (int i = 0; i < 10; ++i) s += digits[gen() % 36];
  return s;
}

}  // namespace

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Open(const std::string& target) {
  Discard();
  target_ = target;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = target + UniqueSuffix();
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) return true;
    if (errno != EEXIST) break;
  }
  temp_.clear();
  return false;
}

bool StagedFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
    written_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool StagedFile::Commit(int mode, std::optional<std::int64_t> mtime, bool durable) {
  if (fd_ < 0) return false;
  bool ok = fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0;
  if (ok && mtime) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(*mtime);
    times[1].tv_nsec = 0;
    ok = futimens(fd_, times) == 0;
  }
  ok = ok && (!durable || fsync(fd_) == 0);
  ok = close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok && rename(temp_.c_str(), target_.c_str()) == 0) {
    temp_.clear();
    return true;
  }
  Discard();
  return false;
}

void StagedFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
  written_ = 0;
}

bool CopyFileStaged(const std::string& source, const std::string& target, int mode) {
  int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  StagedFile out;
  bool ok = fstat(in, &st) == 0 && S_ISREG(st.st_mode) && out.Open(target);
  char buf[64 * 1024];
  while (ok) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = out.Write(std::string_view(buf, static_cast<size_t>(n)));
  }
  close(in);
  return ok && out.Commit(mode, static_cast<std::int64_t>(st.st_mtim.tv_sec));
}

bool MoveFileDurably(const std::string& source, const std::string& target, int mode) {
  int fd = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0 && fsync(fd) == 0;
  close(fd);
  if (!ok) return false;
  if (rename(source.c_str(), target.c_str()) == 0) return true;
  if (errno != EXDEV || !CopyFileStaged(source, target, mode)) return false;
  unlink(source.c_str());
  return true;
}

bool EnsureFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tidewell
